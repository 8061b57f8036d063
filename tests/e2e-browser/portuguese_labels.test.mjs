// The page writes Portuguese (Brazil) for a cashier: its labels, buttons and statuses, the service
// panel's answers and a sale through the TEF menu. The service's English values stay on the wire:
// only the page's display is translated.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('portuguese_labels')));
after(async () => demo?.stop());

// Words of the page's earlier English texts; none may be left in what the page writes.
const ENGLISH = new RegExp(
  '\\b(Cashier|Connected|connect|Sale|Session|New|Payment|Amount|Payer|Instalments|Credit|Debit|' +
    'Other|Operation|Cancel|Result|yet|Earlier|payments|Reprint|receipt|Date|Kind|ask|Service|' +
    'Initialize|status|version|library|Print|Messages|Clear|Back|Leave|received|Filled)\\b',
  'i',
);

test('the page\'s own texts are Portuguese', async () => {
  const cashier = await CashierPage.open(demo);
  const { page } = cashier;

  await cashier.step('the document is Brazilian Portuguese', async () => {
    assert.equal(await page.getAttribute('html', 'lang'), 'pt-BR');
    assert.equal(await page.title(), 'Corvane TEF · caixa de demonstração');
  });
  await cashier.step('headings, labels and buttons read as a cashier expects', async () => {
    const texts = await page.evaluate(() => {
      const read = (selector) =>
        [...document.querySelectorAll(selector)].map((e) =>
          e.textContent.replace(/\s+/g, ' ').trim(),
        );
      return {
        heading: read('h1'),
        panels: read('h2').map((text) => text.replace(/ Limpar$/, '')),
        labels: read('main label').map((text) => text.replace(/ perguntar.*$/, '')),
        buttons: read('button'),
        session: read('#session-info dt'),
        kinds: read('#cancel-kind option'),
      };
    });
    assert.deepEqual(texts, {
      heading: ['Caixa de demonstração'],
      panels: ['Pagamento', 'Operação', 'Resultado', 'Pagamentos anteriores', 'Serviço',
        'Mensagens'],
      labels: ['Valor (R$)', 'Pagador', 'Parcelas', 'NSU', 'Data', 'Valor (R$)', 'Tipo'],
      buttons: ['Reconectar', 'Nova venda', 'Crédito', 'Débito', 'Pix', 'Outras (menu TEF)', 'OK',
        'OK', 'Voltar', 'Desistir', 'Cancelar operação', 'Reimprimir último comprovante',
        'Cancelar pagamento', 'Inicializar', 'Estado do pinpad', 'Versão do serviço',
        'Versão da biblioteca TEF', 'Imprimir um PDF', 'Limpar'],
      session: ['Venda', 'Terminal', 'Sessão'],
      kinds: ['perguntar', 'crédito', 'débito', 'Pix'],
    });
    assert.equal(
      await page.textContent('[data-testid="connection-status"]'),
      `Conectado a wss://localhost:${demo.servicePort}/`,
    );
  });
  await cashier.step('no English left in the page\'s texts, hidden ones included', async () => {
    const written = await page.evaluate(() => {
      const copy = document.body.cloneNode(true);
      copy.querySelector('#log').remove(); // the messages exchanged with the service, as they are
      const attributes = [...document.querySelectorAll('[placeholder], [alt], [title]')].map(
        (e) => `${e.getAttribute('placeholder') ?? ''} ${e.alt ?? ''} ${e.title ?? ''}`,
      );
      return [document.title, copy.textContent, ...attributes].join('\n');
    });
    assert.doesNotMatch(written, ENGLISH);
  });

  // What the service panel writes around the service's own answer.
  const SERVICE_ANSWERS = [
    ['Versão do serviço', /^Serviço \d+(\.\d+)+$/],
    ['Versão da biblioteca TEF', /^Biblioteca TEF \S+/],
    ['Estado do pinpad', /^(Conectado|Desconectado|Erro): \S/],
  ];
  for (const [button, expected] of SERVICE_ANSWERS) {
    await cashier.step(`the service panel answers "${button}" in Portuguese`, async () => {
      // The click sets the line pending at once: the wait is for this button's answer.
      await cashier.start(button);
      const output = await page.waitForSelector(
        '[data-testid="service-output"]:not([data-status="pending"])',
      );
      assert.equal(await output.getAttribute('data-status'), 'ok');
      assert.match(await output.textContent(), expected);
    });
  }

  await cashier.step('a sale through the TEF menu: its buttons are Portuguese', async () => {
    await cashier.fillSale({ amount: '42,90' });
    await cashier.start('Outras (menu TEF)');
    const menu = await cashier.prompt('menu');
    assert.equal(menu.title, 'Forma de pagamento');
    assert.equal(await cashier.resultText(), 'Operação em andamento…');
    const visible = await page.$$eval('[data-testid="prompt"] button', (buttons) =>
      buttons.filter((button) => button.checkVisibility()).map((button) => button.textContent),
    );
    assert.deepEqual(visible, ['1:Credito', '2:Debito', '3:Pix', 'Voltar', 'Desistir']);
    await cashier.chooseOption('3:Pix');
  });
  await cashier.step('its result is Portuguese; the service\'s status stays English', async () => {
    const shown = await cashier.result();
    assert.equal(shown.status, 'approved');
    assert.equal(shown.headline, 'Aprovada');
    assert.equal(shown.message, 'Transação TEF concluída com sucesso.');
    assert.equal(shown.summaries.length, 1);
    assert.equal(shown.summaries[0].operation, 'Pix');
    assert.equal(shown.summaries[0].amount, '42,90');
    const columns = await page.$$eval('[data-testid="result"] th', (cells) =>
      cells.map((cell) => cell.textContent),
    );
    assert.deepEqual(columns, ['Operação', 'Cartão', 'Valor (R$)', 'Parcelas', 'NSU',
      'Autorização', 'Forma de pagamento', 'ID do pagamento']);
    const fields = await page.$$eval('[data-testid="result-summary"] dt', (cells) =>
      cells.map((cell) => cell.textContent),
    );
    assert.ok(fields.includes('ID do pagamento'), fields.join(', '));
    for (const field of fields) assert.ok(columns.includes(field), field);
    assert.equal(await page.textContent('[data-testid="result-details"] summary'), 'Detalhes');
  });
  await cashier.checkNoPageErrors();
});
