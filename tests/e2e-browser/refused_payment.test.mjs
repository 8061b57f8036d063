// A credit payment the network refuses (the stand-in refuses values ending in ,51): the page shows
// the library's message and the refusal, and the back end receives nothing.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('refused_payment')));
after(async () => demo?.stop());

test('a refused credit payment', async () => {
  const cashier = await CashierPage.open(demo);
  await cashier.step('start a credit payment of 10,51', async () => {
    await cashier.fillSale({ amount: '10,51' });
    await cashier.start('Crédito');
  });
  await cashier.step('pay in one instalment', async () => {
    await cashier.prompt('menu');
    await cashier.chooseOption('1:A Vista');
  });
  await cashier.step('acknowledge the refusal', async () => {
    const message = await cashier.prompt('confirmation');
    assert.equal(message.title, 'Negada pelo autorizador (51)');
    await cashier.acknowledge();
  });
  await cashier.step('see the payment refused, with the reason', async () => {
    const shown = await cashier.result();
    assert.equal(shown.status, 'canceled');
    assert.equal(shown.message, 'Transação TEF não realizada.');
    assert.equal(shown.reason, 'Negada pelo autorizador (51)');
    assert.equal(shown.outcome, 'refused');
    assert.equal(shown.headline, 'Recusada pelo emissor: Negada pelo autorizador (51)');
    assert.deepEqual(shown.entries, []);
    assert.deepEqual(shown.receipts, []);
    // Nothing approved to cancel later.
    assert.equal(await cashier.page.inputValue('[data-testid="cancel-nsu"]'), '');
  });
  await cashier.step('the back end received nothing', async () => {
    assert.deepEqual(await demo.callbacks(), []);
  });
  await cashier.step('nothing was confirmed to the library', () => {
    assert.doesNotMatch(demo.journalText(), /FinalizaTransacaoSiTefInterativo\(Confirma=1/);
  });
  await cashier.checkNoPageErrors();
});
