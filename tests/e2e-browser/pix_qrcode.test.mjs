// A Pix sale: the library's QR code drawn on the page as an image from the demo back end, the
// payer's wait, the approval on the page and at the back end.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('pix_qrcode')));
after(async () => demo?.stop());

test('a Pix sale shows the QR code image', async () => {
  const cashier = await CashierPage.open(demo);
  const sale = await cashier.saleId();

  await cashier.step('start a Pix payment of 42,90', async () => {
    await cashier.fillSale({ amount: '42,90', payer: 'Carlos Lima' });
    await cashier.start('Pix');
  });
  const qrcode = await cashier.step('see the QR code drawn as an image', async () => {
    await cashier.page.waitForSelector('[data-testid="qrcode"]:not([hidden])');
    const shown = await cashier.page.evaluate(async () => {
      const image = document.querySelector('[data-testid="qrcode-image"]');
      await image.decode(); // rejects when the image cannot be loaded or drawn
      return {
        src: image.getAttribute('src'),
        caption: image.nextElementSibling.textContent,
        pageScroll: window.scrollY,
      };
    });
    assert.match(shown.caption, /^00020101021226580014br\.gov\.bcb\.pix/);
    assert.equal(shown.pageScroll, 0, 'the message log must not scroll the page off the sale');
    assert.equal(shown.src, `/qrcode.svg?text=${encodeURIComponent(shown.caption)}`);
    return shown;
  });
  await cashier.step('the image is the back end\'s QR code of that text', async () => {
    const { status, text } = await demo.request(qrcode.src);
    assert.equal(status, 200);
    assert.match(text, /^<svg xmlns="http:\/\/www\.w3\.org\/2000\/svg" viewBox="0 0 \d+ \d+"/);
  });

  const result = await cashier.step('see the approved Pix payment', async () => {
    const shown = await cashier.result();
    assert.equal(shown.status, 'approved', shown.message);
    assert.equal(shown.entries.length, 1);
    const [entry] = shown.entries;
    assert.equal(entry.operation, 'Pix');
    assert.equal(entry.card, '');
    assert.equal(entry.amount, '42,90');
    assert.equal(entry.method, 'Pix');
    assert.equal(shown.receipts.length, 2);
    for (const receipt of shown.receipts) assert.match(receipt, /CARTAO: PIX/);
    return shown;
  });
  await cashier.step('the back end received the Pix payment', async () => {
    const callbacks = await demo.callbacks();
    assert.equal(callbacks.length, 1);
    const [callback] = callbacks;
    assert.equal(String(callback.payment_id), result.entries[0]['payment-id']);
    const [data] = callback.body.transaction_data;
    assert.equal(data.sale_id, sale);
    assert.equal(data.operation, 'pix');
    assert.equal(data.card_number, undefined);
    assert.equal(data.payer_name, 'Carlos Lima');
    assert.equal(data.transaction_value, 42.9);
    assert.equal(data.payment_method_code, '0300');
  });
  await cashier.checkNoPageErrors();
});
