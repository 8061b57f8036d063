// The page's "Imprimir um PDF": the document the page builds reaches the configured printer through
// lp; the sales back end is not involved.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment, PRINTER } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('print_pdf')));
after(async () => demo?.stop());

test('a PDF printed from the page', async () => {
  const cashier = await CashierPage.open(demo);
  const sale = await cashier.saleId();

  await cashier.step('print a PDF', () => cashier.start('Imprimir um PDF'));
  await cashier.step('see that it went to the printer', async () => {
    const output = await cashier.page.waitForSelector(
      '[data-testid="service-output"]:not([data-status="pending"]):not([data-status=""])',
    );
    assert.equal(await output.getAttribute('data-status'), 'ok');
    assert.equal(await output.textContent(), 'Enviado à impressora.');
  });
  await cashier.step('the printer got the page\'s PDF', async () => {
    const printed = await demo.printed();
    assert.equal(printed.args.length, 3);
    assert.deepEqual(printed.args.slice(0, 2), ['-d', PRINTER]);
    // A file of this print's own, beside the service.
    assert.match(printed.args[2], /\/Temp-[0-9A-F-]{36}\.pdf$/);
    const text = printed.bytes.toString('latin1');
    assert.match(text, /^%PDF-1\.4\n/);
    assert.match(text, /\(Corvane TEF - caixa demo\) Tj/);
    assert.match(text, new RegExp(`\\(Venda ${sale}\\) Tj`));
    assert.match(text, /%%EOF\n$/);
  });
  await cashier.step('the back end received nothing', async () => {
    assert.deepEqual(await demo.callbacks(), []);
  });
  await cashier.checkNoPageErrors();
});
