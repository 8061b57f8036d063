// The cancellation of an earlier credit payment from the "Cancelar um pagamento" panel, which the
// page fills in from the last approved payment.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('earlier_payment_cancelled')));
after(async () => demo?.stop());

test('the cancellation of an earlier credit payment', async () => {
  const cashier = await CashierPage.open(demo);
  const payment = await cashier.payCreditInFull('27,30');
  const { nsu } = payment.entries[0];

  const panel = await cashier.step('the cancellation panel is filled in from the payment', async () => {
    const fields = await cashier.page.evaluate(() =>
      ['cancel-nsu', 'cancel-value', 'cancel-kind', 'cancel-date'].map(
        (id) => document.getElementById(id).value,
      ),
    );
    assert.deepEqual(fields.slice(0, 3), [nsu, '27,30', 'credit']);
    assert.match(fields[3], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    return { date: fields[3] };
  });
  await cashier.step('cancel the payment', () => cashier.start('Cancelar pagamento'));
  const result = await cashier.step('see the cancellation approved', async () => {
    const shown = await cashier.result();
    assert.equal(shown.status, 'approved', shown.message);
    assert.equal(shown.entries.length, 1);
    const [entry] = shown.entries;
    assert.equal(entry.operation, 'Cancelamento de crédito');
    assert.equal(entry.amount, '27,30');
    assert.notEqual(entry.nsu, nsu);
    assert.equal(shown.receipts.length, 2);
    for (const receipt of shown.receipts) {
      assert.match(receipt, /CANCELAMENTO/);
      assert.match(receipt, new RegExp(`NSU ORIGINAL: ${nsu}\n`));
    }
    return shown;
  });
  await cashier.step('the back end received the payment and its cancellation', async () => {
    const callbacks = await demo.callbacks();
    assert.deepEqual(
      callbacks.map((callback) => String(callback.payment_id)),
      [payment.entries[0]['payment-id'], result.entries[0]['payment-id']],
    );
    // A cancellation names its operation twice, the cancellation first: read the text itself.
    const { text } = await demo.request('/api/callbacks');
    assert.match(
      text,
      /"operation":"cancellation","operator":"REDE SIMULADA","operation":"credit","card_number":"411111\*{6}1111"/,
    );
  });
  await cashier.step('the library got the value, date and NSU of the panel', () => {
    const journal = demo.journalText();
    const [year, month, day] = panel.date.slice(0, 10).split('-');
    for (const [answer, nextField] of [['27,30', 515], [`${day}${month}${year}`, 516]]) {
      assert.ok(
        journal.includes(`ContinuaFuncaoSiTefInterativo(Buffer="${answer}", TamanhoBuffer=20001, ` +
          `Continua=0) = 10000 -> ProximoComando=30 TipoCampo=${nextField} `),
        `${answer} not answered before field ${nextField}:\n${journal}`,
      );
    }
    assert.ok(journal.includes(`ContinuaFuncaoSiTefInterativo(Buffer="${nsu}", `), journal);
  });
  await cashier.checkNoPageErrors();
});
