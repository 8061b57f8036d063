// The library's operator message ("Insira ou passe o cartao") belongs to its step: when the next
// prompt comes (a menu, a confirmation), it is gone, so that no stale instruction sits above the
// question the cashier now answers.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { CashierPage } from './cashier_page.mjs';
import { DemoEnvironment } from './demo_environment.mjs';

let demo;
before(async () => (demo = await DemoEnvironment.start('operator_message_cleared')));
after(async () => demo?.stop());

const CARD_MESSAGE = 'Insira ou passe o cartao';

// start: begins the operation up to its message; prompt: the kind of the prompt that follows it;
// finish: answers that prompt; outcome: how the operation ends.
const CASES = [
  {
    name: 'a credit payment: the card message, then the instalment menu',
    start: (cashier) => cashier.start('Crédito'),
    prompt: 'menu',
    finish: (cashier) => cashier.chooseOption('1:A Vista'),
    outcome: 'approved',
  },
  {
    name: 'a debit payment cancelled during the card wait: the card message, then the notice',
    start: async (cashier) => {
      await cashier.start('Débito');
      await cashier.page.waitForSelector(
        `[data-testid="operator-message"]:text-is("${CARD_MESSAGE}")`,
      );
      await cashier.page.click('[data-testid="cancel-operation"]:enabled');
    },
    prompt: 'confirmation',
    finish: (cashier) => cashier.acknowledge(),
    outcome: 'operator-cancel',
  },
];

for (const { name, start, prompt, finish, outcome } of CASES) {
  test(name, async () => {
    const cashier = await CashierPage.open(demo);
    await cashier.step('start the operation', async () => {
      await cashier.fillSale({ amount: '21,00', installments: 1 });
      await start(cashier);
    });
    await cashier.step(`the ${prompt} comes without the card message above it`, async () => {
      await cashier.prompt(prompt);
      const { operatorMessage, received } = await cashier.page.evaluate(() => ({
        operatorMessage: document.querySelector('[data-testid="operator-message"]').textContent,
        received: [...document.querySelectorAll('[data-testid="log-entry"][data-direction="in"]')]
          .map((item) => item.textContent),
      }));
      const messageAt = received.findIndex((line) => line.includes(`"message":"${CARD_MESSAGE}"`));
      // The last one: the page answers the payment menu itself before the instalment menu.
      const promptAt = received.findLastIndex((line) => line.includes(`{"type":"${prompt}"`));
      assert.ok(messageAt >= 0, 'the library sent the card message');
      assert.ok(messageAt < promptAt, 'the card message came before the prompt');
      assert.equal(operatorMessage, '');
    });
    await cashier.step('answer it and see the operation end', async () => {
      await finish(cashier);
      const shown = await cashier.result();
      assert.equal(shown.outcome, outcome, shown.headline);
      assert.equal(shown.operatorMessage, '');
    });
    await cashier.checkNoPageErrors();
  });
}
