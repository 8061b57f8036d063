// While the page has no connection to the service, no TEF button can be pressed and the header
// says when the page tries again; "Reconectar" tries at once. Once connected, with a new sale's
// session, every button works again. The page's clock is paused: its automatic retries happen only
// when the test moves the clock on, so each step sees one state.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('reconnect')));
after(async () => demo?.stop());

const CLOSED = '[data-testid="connection-status"][data-status="closed"]';
const RECONNECT = '[data-testid="reconnect"]';

test('TEF buttons wait for the connection, and the page reconnects', async () => {
  await demo.browser.contexts()[0].clock.install();
  const cashier = await CashierPage.open(demo);
  const { page } = cashier;
  await page.clock.pauseAt(Date.now() + 1000);
  const firstSale = await cashier.saleId();

  const allButtons = async (enabled) => {
    const buttons = await cashier.tefButtons();
    assert.ok(Object.keys(buttons).length >= 12, Object.keys(buttons).join(', '));
    for (const [name, state] of Object.entries(buttons)) assert.equal(state, enabled, name);
  };
  const connectionText = () => page.textContent('[data-testid="connection-status"]');

  await cashier.step('connected with a session: every TEF button works', async () => {
    await allButtons(true);
    assert.equal(await page.isHidden(RECONNECT), true);
  });
  await cashier.step('the service stops: every TEF button is disabled', async () => {
    await demo.stopService();
    await page.waitForSelector(CLOSED);
    await allButtons(false);
    assert.equal(await page.getAttribute('body', 'data-state'), 'offline');
    assert.equal(
      await connectionText(),
      'Sem conexão com o serviço. Nova tentativa automática em 2 s.',
    );
    assert.equal(await page.isEnabled(RECONNECT), true);
    assert.equal(await page.textContent('[data-testid="sale-id"]'), '–');
  });
  await cashier.step('an automatic attempt fails while it is down, the next waits', async () => {
    await page.clock.fastForward(2000);
    await page.waitForSelector(`${CLOSED}:has-text("automática em 5 s.")`);
    assert.match(
      await page.textContent('[data-testid="connection-help"]'),
      /^O serviço não responde em wss:\/\/localhost:\d+\/\. /,
    );
    await allButtons(false);
  });
  const secondSale = await cashier.step('the service is back: "Reconectar" connects', async () => {
    await demo.startService();
    await page.click(RECONNECT);
    await cashier.waitForReady();
    await allButtons(true);
    assert.equal(await page.isHidden(RECONNECT), true);
    assert.equal(await page.isHidden('[data-testid="connection-help"]'), true);
    const sale = await cashier.saleId();
    assert.notEqual(sale, firstSale, 'a new sale with a new session');
    return sale;
  });
  await cashier.step('it stops again and comes back: the automatic retry connects', async () => {
    await demo.stopService();
    await page.waitForSelector(CLOSED);
    await allButtons(false);
    await demo.startService();
    await page.clock.fastForward('00:30');
    await cashier.waitForReady();
    await allButtons(true);
    assert.notEqual(await cashier.saleId(), secondSale);
  });
  await cashier.step('the reconnected page takes a payment', async () => {
    await cashier.payCreditInFull('15,00');
  });
  await cashier.checkNoPageErrors();
});
