// The reprint of the last receipt after a credit sale: the receipts come back marked as a reprint,
// and the back end receives the reprint too.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('reprint')));
after(async () => demo?.stop());

test('a reprint of the last receipt', async () => {
  const cashier = await CashierPage.open(demo);
  const sale = await cashier.saleId();
  const payment = await cashier.payCreditInFull('19,99');
  const { nsu } = payment.entries[0];

  await cashier.step('reprint the last receipt', () =>
    cashier.start('Reimprimir último comprovante'),
  );
  const reprint = await cashier.step('see the reprinted receipts', async () => {
    const shown = await cashier.result();
    assert.equal(shown.status, 'approved', shown.message);
    assert.equal(shown.entries.length, 1);
    assert.equal(shown.entries[0].operation, 'Reimpressão');
    assert.match(shown.entries[0]['payment-id'], /^[1-9]\d*$/);
    assert.equal(shown.receipts.length, 2);
    payment.receipts.forEach((receipt, i) =>
      assert.equal(shown.receipts[i], `*** REIMPRESSAO ***\n${receipt}`),
    );
    for (const receipt of shown.receipts) assert.match(receipt, new RegExp(`NSU: ${nsu} `));
    return shown;
  });

  await cashier.step('the back end received the payment and the reprint', async () => {
    const callbacks = await demo.callbacks();
    assert.deepEqual(
      callbacks.map((callback) => String(callback.payment_id)),
      [payment.entries[0]['payment-id'], reprint.entries[0]['payment-id']],
    );
    const [entry] = callbacks[1].body.transaction_data;
    assert.deepEqual(Object.keys(entry), ['sale_id', 'operation', 'receipt']);
    assert.equal(entry.sale_id, sale);
    assert.equal(entry.operation, 'reprint');
    assert.deepEqual(
      entry.receipt.map((copy) => copy.data.join('\n')),
      reprint.receipts,
    );
  });
  await cashier.checkNoPageErrors();
});
