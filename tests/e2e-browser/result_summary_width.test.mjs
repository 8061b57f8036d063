// The result of a payment fits its panel on a cashier's 1024 px screen: NSU, authorisation and
// payment id are in sight inside the panel, and the full detail table scrolls inside its own box,
// never the panel or the page.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('result_summary_width')));
after(async () => demo?.stop());

const inside = (inner, outer) =>
  inner.x >= outer.x - 0.5 &&
  inner.y >= outer.y - 0.5 &&
  inner.x + inner.width <= outer.x + outer.width + 0.5 &&
  inner.y + inner.height <= outer.y + outer.height + 0.5;

test('the result summary fits its panel at 1024 px', async () => {
  const cashier = await CashierPage.open(demo);
  const { page } = cashier;
  await page.setViewportSize({ width: 1024, height: 768 });
  await cashier.step('pay 1.234,56 in three instalments', async () => {
    await cashier.fillSale({ amount: '1.234,56', installments: 3 });
    await cashier.start('Crédito');
    await cashier.prompt('menu');
    await cashier.chooseOption('3:Parcelado pela Administradora');
  });
  const shown = await cashier.step('see the approved payment', async () => {
    const result = await cashier.result();
    assert.equal(result.status, 'approved', result.message);
    return result;
  });

  // The page at the width of a cashier's screen, and at a common laptop's.
  for (const width of [1024, 1366]) {
    await page.setViewportSize({ width, height: 768 });
    await cashier.step(`at ${width} px, NSU, authorisation, payment id in the panel`, async () => {
      const panel = await page.locator('[data-testid="result-panel"]').boundingBox();
      assert.ok(panel.x + panel.width <= width, `the panel ends at ${panel.x + panel.width}`);
      const [summary] = shown.summaries;
      for (const [field, value] of [
        ['nsu', shown.entries[0].nsu],
        ['authorization', shown.entries[0].authorization],
        ['payment-id', shown.entries[0]['payment-id']],
      ]) {
        assert.match(value, /\S/, `${field} is empty`);
        assert.equal(summary[field], value, field);
        const shownValue = page.locator(
          `[data-testid="result-summary"] [data-field="${field}"] dd`,
        );
        await shownValue.scrollIntoViewIfNeeded();
        const box = await shownValue.boundingBox();
        assert.ok(box.width > 0 && box.height > 0, `${field} has no size`);
        const current = await page.locator('[data-testid="result-panel"]').boundingBox();
        assert.ok(inside(box, current), `${field} ${JSON.stringify(box)} outside the panel ` +
          JSON.stringify(current));
      }
    });
    await cashier.step(`at ${width} px, the detail table scrolls in its own box`, async () => {
      const details = page.locator('[data-testid="result-details"]');
      if (!(await details.evaluate((element) => element.open))) {
        await details.locator('summary').click();
      }
      const measures = await page.evaluate(() => {
        const panel = document.querySelector('[data-testid="result-panel"]');
        const table = document.querySelector('[data-testid="result-table"]');
        return {
          page: [document.documentElement.scrollWidth, document.documentElement.clientWidth],
          panel: [panel.scrollWidth, panel.clientWidth],
          overflow: getComputedStyle(table).overflowX,
          tableBox: table.getBoundingClientRect().toJSON(),
          panelBox: panel.getBoundingClientRect().toJSON(),
        };
      });
      assert.ok(measures.page[0] <= measures.page[1], `the page scrolls sideways ${measures.page}`);
      assert.ok(measures.panel[0] <= measures.panel[1], `the panel scrolls: ${measures.panel}`);
      assert.equal(measures.overflow, 'auto');
      assert.ok(inside(measures.tableBox, measures.panelBox), 'the table box leaves the panel');
    });
  }
  await cashier.checkNoPageErrors();
});
