// A page loaded again in the middle of a sale goes on with the same sale and learns how it stands
// from the service: the result of the operation that ended, shown as it was, or that an operation
// of the sale is running (its prompts staying with the page that started it). "Nova venda" forgets
// the sale.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('sale_after_reload')));
after(async () => demo?.stop());

const IDLE = 'Nenhuma operação em andamento.';
const RUNNING =
  'Uma operação desta venda está em andamento; os diálogos dela ficam com a página que a ' +
  'iniciou. Recarregue esta página quando ela terminar para ver o resultado.';

test('reloaded after a credit sale, the page shows its sale and the approved result', async () => {
  const cashier = await CashierPage.open(demo);
  const { page } = cashier;
  const sale = await cashier.saleId();
  const payment = await cashier.payCreditInFull('23,45');
  const [{ nsu }] = payment.entries;
  assert.match(nsu, /^\d+$/);

  await cashier.step('reload the page', () => cashier.reload());
  await cashier.step('the same sale, with a new session, asked for how it stands', async () => {
    assert.equal(await cashier.saleId(), sale);
    const sent = await cashier.sentMessages();
    assert.deepEqual(
      sent.map(({ route }) => route),
      ['/session/start', '/transaction/status'],
      'nothing charged again',
    );
    assert.equal(sent[1].type, 'status');
    assert.equal(sent[1].session_uuid, await page.textContent('#session-uuid'));
  });
  await cashier.step('the approved payment is shown as it was after the payment', async () => {
    const shown = await cashier.result();
    assert.deepEqual(shown, payment);
    assert.equal(shown.headline, 'Aprovada');
    assert.equal(shown.summaries[0].nsu, nsu);
    assert.equal(shown.receipts.length, 2);
    assert.equal(await page.inputValue('[data-testid="cancel-nsu"]'), nsu);
    assert.equal(await page.inputValue('[data-testid="cancel-value"]'), '23,45');
  });
  await cashier.step('the back end has the one payment', async () => {
    const callbacks = await demo.callbacks();
    assert.deepEqual(
      callbacks.map((callback) => [callback.body.transaction_data[0].sale_id, callback.payment_id]),
      [[sale, Number(payment.entries[0]['payment-id'])]],
    );
  });

  const next = await cashier.step('"Nova venda" forgets the sale', () => cashier.newSale());
  await cashier.step('loaded again, the page goes on with the new sale, idle', async () => {
    await cashier.reload();
    assert.equal(await cashier.saleId(), next);
    assert.equal(await cashier.resultText(), IDLE);
    assert.equal(await page.getAttribute('[data-testid="result"]', 'data-status'), 'idle');
    assert.deepEqual((await cashier.result()).receipts, []);
  });
  await cashier.step('a sale the back end never issued gives way to a new sale', async () => {
    await page.evaluate(() => sessionStorage.setItem('corvane-demo-sale', '999999'));
    await cashier.reload();
    assert.equal(await cashier.saleId(), next + 1);
    assert.equal(await cashier.resultText(), IDLE);
  });
  await cashier.checkNoPageErrors();
});

test('loaded again while its sale waits at a menu, the page says an operation runs', async () => {
  const cashier = await CashierPage.open(demo);
  const sale = await cashier.saleId();
  await cashier.step('start a credit payment of 31,00, left at its menu', async () => {
    await cashier.fillSale({ amount: '31,00', installments: 1 });
    await cashier.start('Crédito');
    await cashier.prompt('menu');
  });
  // The tab that holds the prompt keeps its connection, and so the operation: the copy is the page
  // loaded again beside it.
  const copy = await cashier.duplicate();
  const running = async () => {
    assert.equal(await copy.saleId(), sale);
    assert.equal(await copy.resultText(), RUNNING);
    assert.equal(await copy.page.getAttribute('[data-testid="result"]', 'data-status'), 'running');
    assert.equal(await copy.page.isHidden('[data-testid="prompt"]'), true, 'no prompt here');
  };
  await copy.step('the copy of the page, on the same sale, says an operation runs', running);
  await copy.step('reloaded while the menu waits, it still says so', async () => {
    await copy.reload();
    await running();
  });

  await cashier.step('the prompt stayed with the first page: pay in one instalment', async () => {
    const menu = await cashier.prompt('menu');
    assert.ok(menu.options.includes('1:A Vista'), menu.options.join(', '));
    await cashier.chooseOption('1:A Vista');
  });
  const payment = await cashier.step('see the approved payment', async () => {
    const shown = await cashier.result();
    assert.equal(shown.status, 'approved', shown.message);
    return shown;
  });
  await copy.step('reloaded once it ended, the copy shows the approved payment', async () => {
    await copy.reload();
    assert.equal(await copy.saleId(), sale);
    const shown = await copy.result();
    assert.deepEqual(shown.summaries, payment.summaries);
    assert.deepEqual(shown.entries, payment.entries);
    assert.deepEqual(shown.receipts, payment.receipts);
    assert.equal(shown.headline, 'Aprovada');
  });
  await cashier.checkNoPageErrors();
});
