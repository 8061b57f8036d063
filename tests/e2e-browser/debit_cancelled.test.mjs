// A debit sale cancelled by the cashier with the Cancel button while the library waits for the
// card: the library is interrupted, nothing is confirmed and the back end receives nothing.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('debit_cancelled')));
after(async () => demo?.stop());

test('a debit sale cancelled during the card wait', async () => {
  const cashier = await CashierPage.open(demo);
  const cancelButton = '[data-testid="cancel-operation"]';

  await cashier.step('start a debit payment', async () => {
    await cashier.fillSale({ amount: '35,00' });
    assert.equal(await cashier.page.isDisabled(cancelButton), true);
    await cashier.start('Débito');
  });
  await cashier.step('cancel while the library waits for the card', async () => {
    await cashier.page.waitForSelector(
      '[data-testid="operator-message"]:text-is("Insira ou passe o cartao")',
    );
    await cashier.page.waitForSelector(`${cancelButton}:enabled`);
    await cashier.page.click(cancelButton);
  });
  await cashier.step('acknowledge the library\'s message', async () => {
    const message = await cashier.prompt('confirmation');
    assert.equal(message.title, 'Operação cancelada pelo operador');
    await cashier.acknowledge();
  });
  await cashier.step('see the payment cancelled', async () => {
    const shown = await cashier.result();
    assert.equal(shown.status, 'canceled');
    assert.equal(shown.message, 'Transação TEF não realizada.');
    assert.equal(shown.outcome, 'operator-cancel');
    assert.equal(shown.headline, 'Cancelada pelo operador');
    assert.deepEqual(shown.entries, []);
    assert.deepEqual(shown.receipts, []);
    assert.equal(await cashier.page.isDisabled(cancelButton), true);
  });
  await cashier.step('the back end received nothing', async () => {
    assert.deepEqual(await demo.callbacks(), []);
  });
  await cashier.step('the library was interrupted in the card wait; nothing confirmed', () => {
    const journal = demo.journalText();
    assert.match(
      journal,
    /Buffer="Insira ou passe o cartao"\n(ContinuaFuncaoSiTefInterativo\(Buffer="", TamanhoBuffer=20001, Continua=0\) = 10000 -> ProximoComando=23 [^\n]*\n)+ContinuaFuncaoSiTefInterativo\(Buffer="", TamanhoBuffer=20001, Continua=-1\) = -2 /,
  );
    assert.doesNotMatch(journal, /FinalizaTransacaoSiTefInterativo\(Confirma=1/);
  });
  await cashier.checkNoPageErrors();
});
