// A payment the card's network refused and one the cashier stopped end with the same result from
// the service ("canceled", "Transação TEF não realizada."); the page tells them apart by the notice
// the service sent just before it (the library's reason) and by the cashier's own cancel, and says
// "Recusada pelo emissor: <reason>" or "Cancelada pelo operador".
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { describeOutcome } from '../../web/demo-pt-br.js';
import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

test('how an operation ended, from the result, the last notice and the cashier\'s cancel', () => {
  const REFUSED = 'Negada pelo autorizador (51)';
  const BY_OPERATOR = 'Operação cancelada pelo operador';
  // [status, notice, cancelRequested] → [outcome, headline]
  for (const [status, notice, cancelRequested, outcome, headline] of [
    ['approved', '', false, 'approved', 'Aprovada'],
    ['approved', '', true, 'approved', 'Aprovada'],
    ['canceled', REFUSED, false, 'refused', `Recusada pelo emissor: ${REFUSED}`],
    ['unauthorized', REFUSED, false, 'refused', `Recusada pelo emissor: ${REFUSED}`],
    ['canceled', 'Transacao negada', false, 'refused', 'Recusada pelo emissor: Transacao negada'],
    // A late click on Cancel does not turn a refusal into a cancel.
    ['canceled', REFUSED, true, 'refused', `Recusada pelo emissor: ${REFUSED}`],
    ['canceled', BY_OPERATOR, false, 'operator-cancel', 'Cancelada pelo operador'],
    ['canceled', BY_OPERATOR, true, 'operator-cancel', 'Cancelada pelo operador'],
    ['canceled', '', true, 'operator-cancel', 'Cancelada pelo operador'],
    ['canceled', 'Sem conexao SiTef', false, 'not-done', 'Não realizada: Sem conexao SiTef'],
    ['unauthorized', '', false, 'not-done', 'Não autorizada'],
  ]) {
    const found = describeOutcome(
      { status, message: 'Transação TEF não realizada.' },
      { notice, cancelRequested },
    );
    const shown = found.detail === '' ? found.label : `${found.label}: ${found.detail}`;
    assert.deepEqual([found.outcome, shown], [outcome, headline], `${status} ${notice}`);
  }
});

let demo;
before(async () => (demo = await DemoEnvironment.start('refusal_or_cancel')));
after(async () => demo?.stop());

// Each way a payment can end without money taken: how it is brought about, and what the page says.
const CASES = [
  {
    name: 'the network refuses a credit payment of 10,51',
    amount: '10,51',
    run: async (cashier) => {
      await cashier.start('Crédito');
      await cashier.prompt('menu');
      await cashier.chooseOption('1:A Vista');
    },
    outcome: 'refused',
    headline: 'Recusada pelo emissor: Negada pelo autorizador (51)',
  },
  {
    name: 'the cashier cancels a debit payment during the card wait',
    amount: '35,00',
    run: async (cashier) => {
      await cashier.start('Débito');
      await cashier.page.click('[data-testid="cancel-operation"]:enabled');
    },
    outcome: 'operator-cancel',
    headline: 'Cancelada pelo operador',
  },
  {
    name: 'the cashier leaves the instalment menu of a credit payment',
    amount: '20,00',
    run: async (cashier) => {
      await cashier.start('Crédito');
      await cashier.prompt('menu');
      await cashier.page.click('[data-testid="prompt-abort"]');
      const question = await cashier.prompt('question');
      assert.equal(question.title, 'Deseja realmente cancelar esta operação?');
      await cashier.chooseOption('Sim');
    },
    outcome: 'operator-cancel',
    headline: 'Cancelada pelo operador',
  },
];

test('a refusal by the issuer reads apart from a cancel by the cashier', async () => {
  const cashier = await CashierPage.open(demo);
  for (const { name, amount, run, outcome, headline } of CASES) {
    await cashier.step(name, async () => {
      await cashier.fillSale({ amount, installments: 1 });
      await run(cashier);
      await cashier.prompt('confirmation');
      await cashier.acknowledge();
    });
    await cashier.step(`the page says "${headline}"`, async () => {
      const shown = await cashier.result();
      // The service's own words are the same for every case; only the page's reading differs.
      assert.equal(shown.status, 'canceled');
      assert.equal(shown.message, 'Transação TEF não realizada.');
      assert.equal(shown.outcome, outcome);
      assert.equal(shown.headline, headline);
      assert.deepEqual(shown.entries, []);
    });
  }
  await cashier.step('nothing reached the back end', async () => {
    assert.deepEqual(await demo.callbacks(), []);
  });
  await cashier.checkNoPageErrors();
});
