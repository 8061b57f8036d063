// A credit sale in three instalments through the library's menus, shown on the page and posted to
// the demo sales back end. The service answers the library's instalment count itself, from the
// sale's Instalments field.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('credit_instalments')));
after(async () => demo?.stop());

test('a credit sale in three instalments', async () => {
  const cashier = await CashierPage.open(demo);
  const sale = await cashier.saleId();

  await cashier.step('start a credit payment of 150,00 in 3 instalments', async () => {
    await cashier.fillSale({ amount: '150,00', payer: 'Joana Prado', installments: 3 });
    await cashier.start('Crédito');
  });
  await cashier.step('choose instalments set by the shop', async () => {
    const menu = await cashier.prompt('menu');
    assert.deepEqual(menu.options, [
      '1:A Vista',
      '2:Parcelado pelo Estabelecimento',
      '3:Parcelado pela Administradora',
    ]);
    await cashier.chooseOption('2:Parcelado pelo Estabelecimento');
  });
  const result = await cashier.step('see the approved payment', async () => {
    const shown = await cashier.result();
    assert.equal(shown.status, 'approved', shown.message);
    assert.equal(shown.operatorMessage, '', 'no operator message left over from the dialogue');
    assert.equal(shown.entries.length, 1);
    const [entry] = shown.entries;
    assert.equal(entry.operation, 'Crédito');
    assert.equal(entry.amount, '150,00');
    assert.equal(entry.instalments, '3');
    assert.equal(entry.card, '411111******1111');
    assert.equal(entry.method, 'Credito parcelado pelo estabelecimento');
    assert.match(entry['payment-id'], /^[1-9]\d*$/);
    assert.equal(shown.receipts.length, 2);
    for (const receipt of shown.receipts) {
      assert.match(receipt, /VALOR: R\$ 150,00/);
      assert.match(receipt, /PARCELAS: 03/);
    }
    return shown;
  });

  await cashier.step('the back end received the payment', async () => {
    const callbacks = await demo.callbacks();
    assert.equal(callbacks.length, 1);
    const [callback] = callbacks;
    assert.equal(String(callback.payment_id), result.entries[0]['payment-id']);
    assert.equal(callback.body.status, 'approved');
    const [data] = callback.body.transaction_data;
    assert.equal(data.sale_id, sale);
    assert.equal(data.operation, 'credit');
    assert.equal(data.payer_name, 'Joana Prado');
    assert.equal(data.number_of_installments, 3);
    assert.equal(data.transaction_value, 150);
    assert.equal(data.payment_method_code, '0202');
    assert.equal(data.nsu_code, result.entries[0].nsu);
    assert.equal(data.payment_id, undefined, 'the back end assigns the payment id');
  });
  await cashier.step('the back end lists it on its callbacks page', async () => {
    await cashier.page.goto(`${demo.backEndUrl}/callbacks`);
    const row = cashier.page.locator(
      `[data-testid="callback"][data-payment-id="${result.entries[0]['payment-id']}"]`,
    );
    const cells = await row.locator('td').allTextContents();
    assert.deepEqual(cells.slice(2, 8), ['approved', String(sale), 'credit', '150', '3',
      result.entries[0].nsu]);
  });
  await cashier.checkNoPageErrors();
});
