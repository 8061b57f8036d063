// Amounts as a Brazilian reads them (1.234,56) wherever the page shows one: the amount typed, the
// result and the cancellation panel. What the page sends to the service keeps the service's format
// ("1234,56": the regional decimal separator and no thousands separator).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { formatAmount, readAmount } from '../../web/demo-pt-br.js';
import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

test('amounts are written and read in the Brazilian format', () => {
  for (const [value, text] of [
    [150, '150,00'],
    [37.9, '37,90'],
    [1234.56, '1.234,56'],
    [0.5, '0,50'],
    [1000000, '1.000.000,00'],
  ]) {
    assert.equal(formatAmount(value), text);
    assert.equal(readAmount(text), value, text);
  }
  // What a cashier may type besides; null where the page asks for the amount again.
  for (const [typed, value] of [
    ['1234.56', 1234.56],
    ['12', 12],
    [' 12,5 ', 12.5],
    ['R$ 37,90', 37.9],
    ['12,505', null],
    ['1.234', null],
    ['doze', null],
    ['', null],
  ]) {
    assert.equal(readAmount(typed), value, JSON.stringify(typed));
  }
  // A text from the service (an amount it did not send as a number) is shown as it came.
  assert.equal(formatAmount('12,50'), '12,50');
  assert.equal(formatAmount(undefined), '');
});

let demo;
before(async () => (demo = await DemoEnvironment.start('amounts_pt_br')));
after(async () => demo?.stop());

test('the page shows amounts in pt-BR and sends them as the service expects', async () => {
  const cashier = await CashierPage.open(demo);
  // typed: what the cashier types; shown: the field once left, the result and the cancellation
  // panel; sent: the request's transaction_value.
  const CASES = [
    { typed: '150', shown: '150,00', sent: '150,00' },
    { typed: '37,9', shown: '37,90', sent: '37,90' },
    { typed: '1234.56', shown: '1.234,56', sent: '1234,56' },
  ];
  for (const { typed, shown, sent } of CASES) {
    await cashier.step(`the amount typed as ${typed} reads ${shown}`, async () => {
      await cashier.fillSale({ amount: typed, installments: 1 });
      await cashier.page.press('[data-testid="amount"]', 'Tab');
      assert.equal(await cashier.page.inputValue('[data-testid="amount"]'), shown);
    });
    const payment = await cashier.payCreditInFull(shown);
    await cashier.step(`the payment of ${shown} is shown and sent in its formats`, async () => {
      assert.equal(payment.summaries[0].amount, shown);
      assert.equal(payment.entries[0].amount, shown);
      assert.equal(await cashier.page.inputValue('[data-testid="cancel-value"]'), shown);
      const requests = (await cashier.sentMessages()).filter((m) => m.type === 'transaction');
      assert.equal(requests.at(-1).transaction_value, sent);
      const [callback] = (await demo.callbacks()).slice(-1);
      assert.equal(callback.body.transaction_data[0].transaction_value, readAmount(shown));
    });
  }
  await cashier.checkNoPageErrors();
});
