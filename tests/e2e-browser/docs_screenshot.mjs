// Saves the pictures of the README: docs/demo.png, the cashier page in the middle of a Pix sale
// with the QR code on screen and the Cancel button lit; docs/demo-1024.png, an approved credit
// payment on a 1024 px screen, its summary within the Result panel. Run it with
// `cmake --build <build folder> --target docs-screenshot`.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

const midSale = fileURLToPath(new URL('../../docs/demo.png', import.meta.url));
const narrow = fileURLToPath(new URL('../../docs/demo-1024.png', import.meta.url));

// The Pix payer's wait lasts until the cashier cancels, so the picture is taken mid-sale.
const demo = await DemoEnvironment.start('docs_screenshot', { endlessWaits: ['122'] });
try {
  const cashier = await CashierPage.open(demo);
  await cashier.page.setViewportSize({ width: 1280, height: 860 });
  await cashier.step('start a Pix payment', async () => {
    await cashier.fillSale({ amount: '42,90', payer: 'Carlos Lima' });
    await cashier.start('Pix');
  });
  await cashier.step('wait for the payer with the QR code on screen', async () => {
    await cashier.page.waitForSelector('[data-testid="cancel-operation"]:enabled');
    await cashier.page.evaluate(() =>
      document.querySelector('[data-testid="qrcode-image"]').decode(),
    );
    await cashier.page.screenshot({ path: midSale });
  });
  await cashier.step('cancel the payment', async () => {
    await cashier.page.click('[data-testid="cancel-operation"]');
    await cashier.prompt('confirmation');
    await cashier.acknowledge();
    await cashier.result();
  });

  await cashier.page.setViewportSize({ width: 1024, height: 768 });
  await cashier.step('pay 1.234,56 by credit in three instalments', async () => {
    await cashier.fillSale({ amount: '1.234,56', payer: 'Joana Prado', installments: 3 });
    await cashier.start('Crédito');
    await cashier.prompt('menu');
    await cashier.chooseOption('2:Parcelado pelo Estabelecimento');
    await cashier.result();
  });
  await cashier.step('take the page down to the end of the Result panel', async () => {
    const panel = await cashier.page.locator('[data-testid="result-panel"]').boundingBox();
    await cashier.page.screenshot({
      path: narrow,
      fullPage: true,
      clip: { x: 0, y: 0, width: 1024, height: Math.ceil(panel.y + panel.height + 16) },
    });
  });
  for (const file of [midSale, narrow]) console.log(`saved ${path.relative(process.cwd(), file)}`);
} finally {
  await demo.stop();
}
