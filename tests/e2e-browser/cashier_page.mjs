// The demo page as a cashier sees it, for the browser tests. Every action is a named step: when a
// step fails, a screenshot of the page is saved in the test's artifacts folder and the error names
// the step and the file. Waits are for states of the page, never for a time.
import path from 'node:path';

export class CashierPage {
  // Opens demo.html in a new tab and waits until it has a session for a new sale.
  static async open(environment) {
    const cashier = new CashierPage(environment, await environment.newPage());
    await cashier.step('open the cashier page with a new sale', async () => {
      await cashier.page.goto(`${environment.backEndUrl}/demo.html`);
      await cashier.waitForReady();
    });
    return cashier;
  }

  // A second tab opened from this one (window.open): as a tab the browser duplicates, it starts
  // with a copy of this one's sessionStorage, and so goes on with its sale.
  async duplicate() {
    const context = this.page.context();
    const [page] = await Promise.all([
      context.waitForEvent('page'),
      this.page.evaluate(() => {
        window.open(location.href);
      }),
    ]);
    const copy = new CashierPage(this.environment, this.environment.watch(page));
    await copy.step('open a copy of the cashier page', () => copy.waitForReady());
    return copy;
  }

  constructor(environment, page) {
    this.environment = environment;
    this.page = page;
    this.steps = 0;
  }

  async step(name, action) {
    this.steps += 1;
    try {
      return await action();
    } catch (error) {
      const slug = name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');
      const file = path.join(
        this.environment.artifacts,
        `${String(this.steps).padStart(2, '0')}-${slug}.png`,
      );
      const saved = await this.page
        .screenshot({ path: file, fullPage: true })
        .then(() => `screenshot ${file}`)
        .catch((screenshotError) => `no screenshot: ${screenshotError.message}`);
      throw new Error(`step "${name}" failed (${saved})`, { cause: error });
    }
  }

  // No operation runs and the page has an open session with a sale number.
  async waitForReady() {
    await this.page.waitForSelector('body[data-state="ready"]');
    await this.page.waitForSelector('[data-testid="connection-status"][data-status="open"]');
    const sale = await this.saleId();
    if (!Number.isInteger(sale)) throw new Error(`no sale number on the page: ${sale}`);
  }

  // Loads the page again in its tab, which keeps its sale, and waits until it is ready.
  async reload() {
    await this.page.reload();
    await this.waitForReady();
  }

  async saleId() {
    return Number(await this.page.textContent('[data-testid="sale-id"]'));
  }

  // Clicks "Nova venda" and waits until the page is ready with a sale number other than the one
  // it had; resolves the new one.
  async newSale() {
    const previous = await this.saleId();
    await this.start('Nova venda');
    await this.page.waitForFunction(
      (earlier) => {
        const shown = Number(document.querySelector('[data-testid="sale-id"]').textContent);
        return Number.isInteger(shown) && shown !== earlier;
      },
      previous,
    );
    await this.waitForReady();
    return this.saleId();
  }

  async fillSale({ amount, payer, installments }) {
    if (amount !== undefined) await this.page.fill('[data-testid="amount"]', amount);
    if (payer !== undefined) await this.page.fill('[data-testid="payer"]', payer);
    if (installments !== undefined) {
      await this.page.fill('[data-testid="installments"]', String(installments));
    }
  }

  // Clicks an operation button; the page is busy as soon as the click has been handled.
  async start(buttonText) {
    await this.page.getByRole('button', { name: buttonText, exact: true }).click();
  }

  // The prompt of `kind` the page shows: { title, options, input } (input: the field's value).
  async prompt(kind) {
    await this.page.waitForSelector(`[data-testid="prompt"][data-kind="${kind}"]:not([hidden])`);
    return this.page.evaluate(() => ({
      title: document.querySelector('[data-testid="prompt-title"]').textContent,
      options: [...document.querySelectorAll('[data-testid="prompt-option"]')].map(
        (button) => button.dataset.option,
      ),
      input: document.querySelector('[data-testid="prompt-input"]').value,
    }));
  }

  async chooseOption(option) {
    await this.page.click(`[data-testid="prompt-option"][data-option="${option}"]`);
  }

  async submitField() {
    await this.page.click('#prompt-submit');
  }

  // The OK button of a confirmation prompt.
  async acknowledge() {
    await this.page.click('#prompt-ok');
  }

  // A credit payment in one instalment, as steps; the result the page shows.
  async payCreditInFull(amount) {
    await this.step(`start a credit payment of ${amount}`, async () => {
      await this.fillSale({ amount, installments: 1 });
      await this.start('Crédito');
    });
    await this.step('pay in one instalment', async () => {
      await this.prompt('menu');
      await this.chooseOption('1:A Vista');
    });
    return this.step('see the approved credit payment', async () => {
      const shown = await this.result();
      if (shown.status !== 'approved') throw new Error(`not approved: ${shown.message}`);
      return shown;
    });
  }

  // Waits for the end of the operation; the result the page shows: { status, outcome, headline,
  // message, reason, operatorMessage, summaries, entries, receipts }. `status` is the service's
  // (English) status, `outcome` how the page reads it ("approved", "refused", "operator-cancel",
  // "not-done"), `headline` the words the cashier reads, `reason` the library's notice quoted in
  // it; summaries and entries as { field: text } (the summary above, the detail table's rows),
  // receipts as their texts.
  async result() {
    await this.page.waitForSelector('body[data-state="ready"]');
    return this.page.evaluate(() => {
      const box = document.querySelector('[data-testid="result"]');
      const text = (selector) => box.querySelector(selector)?.textContent.trim() ?? '';
      return {
        status: box.dataset.status,
        outcome: box.dataset.outcome,
        headline: text('[data-testid="result-headline"]'),
        message: text('[data-testid="result-message"]'),
        operatorMessage: document.querySelector('[data-testid="operator-message"]').textContent,
        reason: text('[data-testid="result-reason"]'),
        summaries: [...box.querySelectorAll('[data-testid="result-summary"]')].map((list) =>
          Object.fromEntries(
            [...list.children].map((item) => [item.dataset.field, item.lastChild.textContent]),
          ),
        ),
        entries: [...box.querySelectorAll('[data-testid="result-entry"]')].map((row) =>
          Object.fromEntries([...row.cells].map((cell) => [cell.dataset.column, cell.textContent])),
        ),
        receipts: [...document.querySelectorAll('[data-testid="receipt"]')].map(
          (receipt) => receipt.textContent,
        ),
      };
    });
  }

  // The text of the result panel while no result is in it, whitespace as displayed.
  async resultText() {
    return (await this.page.innerText('[data-testid="result"]')).trim();
  }

  // Each TEF button's name and whether it can be pressed: { name: enabled }.
  async tefButtons() {
    return this.page.evaluate(() =>
      Object.fromEntries(
        [...document.querySelectorAll('button.operation, #new-sale')].map((button) => [
          button.textContent.replace(/\s+/g, ' ').trim(),
          !button.disabled,
        ]),
      ),
    );
  }

  // The texts the page sent to the service, parsed, in order (from its Messages panel).
  async sentMessages() {
    const lines = await this.page.$$eval(
      '[data-testid="log-entry"][data-direction="out"]',
      (items) => items.map((item) => item.textContent),
    );
    return lines.map((line) => JSON.parse(line.slice(line.indexOf('{'))));
  }

  async checkNoPageErrors() {
    await this.step('no uncaught errors in the page', () => {
      if (this.environment.pageErrors.length > 0) {
        throw new Error(`page errors: ${this.environment.pageErrors.join('\n')}`);
      }
    });
  }
}
