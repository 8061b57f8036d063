// Saves docs/demo.png: the cashier page in the middle of a Pix sale, with the QR code on screen
// and the Cancel button lit. Run it with `cmake --build <build folder> --target docs-screenshot`.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

const output = fileURLToPath(new URL('../../docs/demo.png', import.meta.url));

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
    await cashier.page.screenshot({ path: output });
  });
  await cashier.step('cancel the payment', async () => {
    await cashier.page.click('[data-testid="cancel-operation"]');
    await cashier.prompt('confirmation');
    await cashier.acknowledge();
    await cashier.result();
  });
  console.log(`saved ${path.relative(process.cwd(), output)}`);
} finally {
  await demo.stop();
}
