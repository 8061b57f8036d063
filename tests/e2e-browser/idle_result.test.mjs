// The result panel says in words whether an operation runs: "Nenhuma operação em andamento." on a
// new sale, "Operação em andamento…" while one runs, never a bare "…" that reads as busy.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('idle_result')));
after(async () => demo?.stop());

const IDLE = 'Nenhuma operação em andamento.';

test('the result panel tells idle from busy', async () => {
  const cashier = await CashierPage.open(demo);
  const { page } = cashier;
  const panel = () =>
    page.evaluate(() => ({
      status: document.querySelector('[data-testid="result"]').dataset.status,
      state: document.body.dataset.state,
    }));

  await cashier.step('an opened page, with its sale, says no operation runs', async () => {
    assert.equal(await cashier.resultText(), IDLE);
    assert.deepEqual(await panel(), { status: 'idle', state: 'ready' });
  });
  await cashier.step('a running operation says so', async () => {
    await cashier.fillSale({ amount: '35,00' });
    await cashier.start('Débito');
    await page.waitForSelector('[data-testid="cancel-operation"]:enabled');
    assert.equal(await cashier.resultText(), 'Operação em andamento…');
    assert.deepEqual(await panel(), { status: 'pending', state: 'busy' });
  });
  await cashier.step('its result stays until the next sale', async () => {
    await page.click('[data-testid="cancel-operation"]');
    await cashier.prompt('confirmation');
    await cashier.acknowledge();
    const shown = await cashier.result();
    assert.equal(shown.headline, 'Cancelada pelo operador');
  });
  await cashier.step('a new sale says again that no operation runs', async () => {
    await cashier.newSale();
    assert.equal(await cashier.resultText(), IDLE);
    assert.deepEqual(await panel(), { status: 'idle', state: 'ready' });
  });
  await cashier.checkNoPageErrors();
});
