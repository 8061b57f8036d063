// The cashier page: one sale at a time through the payment service, with the session token from
// the demo sales back end. The service's address comes from ?service=wss://… or from the back
// end's /api/config; ?decimal=. overrides the decimal separator of amounts.
import { CorvaneTef, formatLocalDateTime } from './corvane-tef.js';
import { demoPdf } from './demo-pdf.js';

const $ = (id) => document.getElementById(id);
const LOG_LIMIT = 500;
// The line of a TEF menu that each payment (or cancellation) button stands for.
const KIND_PATTERNS = { credit: /cr[eé]dito/i, debit: /d[eé]bito/i, pix: /\bpix\b/i };

let tef = null;
let serviceUrl = '';
let activePrompt = null;
// The kind the cashier chose: the first menu of the operation that offers it is answered with it.
let preferredKind = '';
let saleId = null;
// The library's last notice of the operation (a confirmation prompt), kept to explain a failure.
let lastNotice = '';

async function main() {
  const params = new URLSearchParams(location.search);
  const config = await fetchJson('/api/config').catch(() => ({}));
  serviceUrl = params.get('service') || config.service_url || '';
  if (serviceUrl === '') {
    showConnection('closed', 'No service address: open the page with ?service=wss://host:port/');
    return;
  }
  tef = new CorvaneTef(serviceUrl, {
    decimalSeparator: params.get('decimal') || config.decimal_separator || ',',
  });
  wireClient();
  wirePage();
  await connect();
}

async function connect() {
  const url = serviceUrl;
  showConnection('connecting', `Connecting to ${url}…`);
  $('connect').hidden = true;
  try {
    await tef.connect();
  } catch {
    const help = $('connection-help');
    help.hidden = false;
    help.textContent =
      `The service does not answer at ${url}. Is it running? With a self-signed certificate, ` +
      `open ${url.replace(/^ws/, 'http')} once in this browser and accept the certificate, ` +
      'then connect again.';
    $('connect').hidden = false;
    return;
  }
  $('connection-help').hidden = true;
  showConnection('open', `Connected to ${url}`);
  await newSale();
}

async function newSale() {
  if (tef.sessionUuid !== null) await tef.finishSession().catch(() => {});
  clearOperation();
  setBusy(true);
  try {
    const { token, sale_id: id } = await fetchJson('/api/session-token', { method: 'POST' });
    const session = await tef.startSession(token);
    saleId = id;
    $('sale-id').textContent = String(id);
    $('terminal-number').textContent = session.terminalNumber;
    $('session-uuid').textContent = session.sessionUuid;
  } catch (error) {
    showFailure(`No session: ${error.message}`);
  } finally {
    setBusy(false);
  }
}

function wireClient() {
  tef.on('send', ({ text }) => log('out', text));
  tef.on('receive', ({ text }) => log('in', text));
  tef.on('close', () => {
    showConnection('closed', `Disconnected from ${serviceUrl}`);
    $('connect').hidden = false;
    hidePrompt();
  });
  tef.on('operator-message', ({ message }) => {
    $('operator-message').textContent = message;
  });
  tef.on('can-cancel', updateCancelButton);
  tef.on('prompt', showPrompt);
  tef.on('qrcode', ({ data }) => {
    $('qrcode-image').src = `/qrcode.svg?text=${encodeURIComponent(data)}`;
    $('qrcode-text').textContent = data;
    $('qrcode').hidden = false;
  });
  tef.on('receipt', ({ copyNumber, lines }) => {
    const receipt = document.createElement('pre');
    receipt.className = 'receipt';
    receipt.dataset.testid = 'receipt';
    receipt.dataset.copy = String(copyNumber);
    receipt.textContent = lines.join('\n');
    $('receipts').append(receipt);
  });
  tef.on('result', showResult);
}

function wirePage() {
  $('connect').addEventListener('click', () => connect());
  $('new-sale').addEventListener('click', () => newSale());
  for (const id of ['pay-credit', 'pay-debit', 'pay-pix', 'pay-menu']) {
    $(id).addEventListener('click', (event) => pay(event.currentTarget.dataset.kind));
  }
  $('reprint').addEventListener('click', () =>
    runOperation('', () => tef.reprint({ operation: 113 })),
  );
  $('cancel-payment').addEventListener('click', cancelPayment);
  $('cancel-operation').addEventListener('click', () => {
    if (!tef.cancel()) log('note', 'The service does not allow cancelling now.');
  });
  $('initialize').addEventListener('click', () => runService(() => tef.initialize()));
  $('pinpad-status').addEventListener('click', () =>
    runService(async () => {
      const status = await tef.pinpadStatus();
      if (status === null) return 'No answer: an operation is in progress.';
      return `${status.status}: ${status.message}`;
    }),
  );
  $('version-service').addEventListener('click', () =>
    runService(async () => `Service ${await tef.version('service_exe')}`),
  );
  $('version-library').addEventListener('click', () =>
    runService(async () => `TEF library ${await tef.version('clisitef_dll')}`),
  );
  $('print-pdf').addEventListener('click', () =>
    runService(async () => {
      const stamp = new Date().toLocaleString();
      await tef.print(demoPdf(['Corvane TEF demo', `Sale ${saleId ?? '-'}`, stamp]));
      return 'Sent to the printer.';
    }),
  );
  $('prompt-form').addEventListener('submit', (event) => {
    event.preventDefault();
    answer((prompt) => prompt.submit($('prompt-input').value));
  });
  $('prompt-ok').addEventListener('click', () => answer((prompt) => prompt.acknowledge()));
  $('prompt-back').addEventListener('click', () => answer((prompt) => prompt.back()));
  $('prompt-abort').addEventListener('click', () => answer((prompt) => prompt.abort()));
  $('clear-log').addEventListener('click', () => $('log').replaceChildren());
}

// --- operations -------------------------------------------------------------------------------

function pay(kind) {
  const value = readAmount($('amount').value);
  if (value === null) {
    showFailure('Type the amount, for example 12,50.');
    return;
  }
  const installments = Number.parseInt($('installments').value, 10);
  runOperation(kind, () =>
    tef.pay({
      value,
      payerName: $('payer').value.trim(),
      installments: Number.isNaN(installments) ? undefined : installments,
    }),
  );
}

function cancelPayment() {
  const value = readAmount($('cancel-value').value);
  const nsu = $('cancel-nsu').value.trim();
  const date = $('cancel-date').value.trim();
  if (value === null || nsu === '' || date === '') {
    showFailure('Fill in the NSU, the date and the amount of the payment to cancel.');
    return;
  }
  runOperation($('cancel-kind').value, () => tef.cancelPayment({ nsu, date, value }));
}

// Runs one TEF operation; its result comes through the 'result' event.
async function runOperation(kind, start) {
  clearOperation();
  preferredKind = kind;
  setBusy(true);
  try {
    await start();
  } catch (error) {
    showFailure(error.message);
  } finally {
    preferredKind = '';
    setBusy(false);
    hidePrompt();
    // The library's last words ("Aguarde, em processamento") are over once the result is in.
    $('operator-message').textContent = '';
  }
}

async function runService(request) {
  const output = $('service-output');
  output.dataset.status = 'pending';
  output.textContent = '…';
  setBusy(true);
  try {
    output.textContent = await request();
    output.dataset.status = 'ok';
  } catch (error) {
    output.textContent = error.message;
    output.dataset.status = 'error';
  } finally {
    setBusy(false);
  }
}

// --- prompts ----------------------------------------------------------------------------------

function showPrompt(prompt) {
  if (prompt.kind === 'menu' && preferredKind !== '') {
    const pattern = KIND_PATTERNS[preferredKind];
    const option = prompt.options.find((line) => pattern.test(line));
    preferredKind = '';
    if (option !== undefined) {
      log('note', `Menu "${prompt.title}" answered with ${option} (the button pressed).`);
      prompt.choose(option);
      return;
    }
  }
  activePrompt = prompt;
  if (prompt.kind === 'confirmation') lastNotice = prompt.message;
  const box = $('prompt');
  box.dataset.kind = prompt.kind;
  const titled = prompt.kind === 'menu' || prompt.kind === 'collect';
  $('prompt-title').textContent = titled ? prompt.title : prompt.message;
  const options = $('prompt-options');
  options.replaceChildren();
  if (prompt.kind === 'menu' || prompt.kind === 'question') {
    for (const option of prompt.options) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = option;
      button.dataset.testid = 'prompt-option';
      button.dataset.option = option;
      button.addEventListener('click', () =>
        answer((p) => (p.kind === 'menu' ? p.choose(option) : p.answer(option))),
      );
      options.append(button);
    }
  }
  const collect = prompt.kind === 'collect';
  $('prompt-form').hidden = !collect;
  if (collect) {
    const input = $('prompt-input');
    input.value = prompt.fieldType === 505 ? $('installments').value : '';
    input.maxLength = prompt.maximumSize > 0 ? prompt.maximumSize : 524288;
    input.placeholder =
      prompt.minimumSize > 0 || prompt.maximumSize > 0
        ? `${prompt.minimumSize} to ${prompt.maximumSize} characters`
        : '';
  }
  $('prompt-ok').hidden = prompt.kind !== 'confirmation';
  $('prompt-ok').textContent = prompt.options[0] ?? 'OK';
  $('prompt-back').hidden = !(prompt.kind === 'menu' || collect);
  $('prompt-abort').hidden = !(prompt.kind === 'menu' || collect);
  box.hidden = false;
  updateCancelButton();
  (collect ? $('prompt-input') : box.querySelector('button:not([hidden])'))?.focus();
}

function answer(send) {
  const prompt = activePrompt;
  if (prompt === null) return;
  hidePrompt();
  send(prompt);
}

function hidePrompt() {
  activePrompt = null;
  $('prompt').hidden = true;
  $('prompt').dataset.kind = '';
  updateCancelButton();
}

function updateCancelButton() {
  const button = $('cancel-operation');
  // While a prompt is open it has its own way out (Leave), and a cancel request would take the
  // place of its answer.
  button.disabled = !(tef?.canCancel && activePrompt === null);
  button.dataset.canCancel = String(Boolean(tef?.canCancel));
}

// --- results ----------------------------------------------------------------------------------

function showResult(result) {
  const box = $('result');
  box.dataset.status = result.status;
  box.replaceChildren();
  const heading = document.createElement('p');
  const status = document.createElement('strong');
  status.dataset.testid = 'result-status';
  status.textContent = result.status;
  const message = document.createElement('span');
  message.dataset.testid = 'result-message';
  message.textContent = ` ${result.message}`;
  heading.append(status, message);
  box.append(heading);
  if (!result.approved && lastNotice !== '') {
    const reason = document.createElement('p');
    reason.dataset.testid = 'result-reason';
    reason.textContent = lastNotice;
    box.append(reason);
  }
  if (result.callbackError) {
    const warning = document.createElement('p');
    warning.className = 'warning';
    warning.textContent = result.callbackError;
    box.append(warning);
  }
  if (result.entries.length > 0) box.append(entriesTable(result.entries));
  const approvedPayment = result.entries.find((e) => e.operation !== 'reprint' && !e.cancellation);
  if (result.approved && approvedPayment) rememberForCancellation(approvedPayment);
}

const ENTRY_COLUMNS = [
  ['Operation', (e) => (e.cancellation ? `cancellation of ${e.operation}` : e.operation)],
  ['Card', (e) => e.card_number],
  ['Amount', (e) => e.transaction_value],
  ['Instalments', (e) => e.number_of_installments],
  ['NSU', (e) => e.nsu_code],
  ['Authorization', (e) => e.authorization_code],
  ['Method', (e) => e.payment_method_description],
  ['Payment id', (e) => e.payment_id],
];

function entriesTable(entries) {
  const table = document.createElement('table');
  const head = table.createTHead().insertRow();
  for (const [title] of ENTRY_COLUMNS) head.insertCell().outerHTML = `<th>${title}</th>`;
  const body = table.createTBody();
  for (const entry of entries) {
    const row = body.insertRow();
    row.dataset.testid = 'result-entry';
    for (const [title, value] of ENTRY_COLUMNS) {
      const cell = row.insertCell();
      cell.dataset.column = title.toLowerCase().replace(' ', '-');
      cell.textContent = value(entry) ?? '';
    }
  }
  return table;
}

function rememberForCancellation(entry) {
  $('cancel-nsu').value = entry.nsu_code ?? '';
  const value = entry.transaction_value;
  $('cancel-value').value = typeof value === 'number' ? value.toFixed(2).replace('.', ',') : '';
  const when = entry.transaction_date_time ? new Date(entry.transaction_date_time) : null;
  $('cancel-date').value = when && !Number.isNaN(when.getTime()) ? formatLocalDateTime(when) : '';
  $('cancel-kind').value = KIND_PATTERNS[entry.operation] ? entry.operation : '';
}

function showFailure(text) {
  const box = $('result');
  box.dataset.status = 'error';
  box.replaceChildren();
  const message = document.createElement('p');
  message.dataset.testid = 'result-message';
  message.className = 'warning';
  message.textContent = text;
  box.append(message);
}

function clearOperation() {
  lastNotice = '';
  $('operator-message').textContent = '';
  $('receipts').replaceChildren();
  $('qrcode').hidden = true;
  $('qrcode-image').removeAttribute('src');
  $('result').dataset.status = 'pending';
  $('result').textContent = '…';
  hidePrompt();
}

// --- helpers ----------------------------------------------------------------------------------

function setBusy(busy) {
  document.body.dataset.state = busy ? 'busy' : 'ready';
  for (const button of document.querySelectorAll('button.operation, #new-sale')) {
    button.disabled = busy;
  }
}

function showConnection(status, text) {
  const line = $('connection');
  line.dataset.status = status;
  line.textContent = text;
  if (status === 'connecting') document.body.dataset.state = 'starting';
  else if (status !== 'open') document.body.dataset.state = 'offline';
}

function log(direction, text) {
  const list = $('log');
  const item = document.createElement('li');
  item.dataset.testid = 'log-entry';
  item.dataset.direction = direction;
  const time = document.createElement('time');
  time.textContent = new Date().toLocaleTimeString();
  const arrow = { out: '→ ', in: '← ', note: '· ' }[direction];
  item.append(time, ` ${arrow}${text}`);
  // Follows the newest entry inside the list only: the page itself stays where the cashier is.
  const following = list.scrollHeight - list.scrollTop - list.clientHeight < 4;
  list.append(item);
  while (list.childElementCount > LOG_LIMIT) list.firstElementChild.remove();
  if (following) list.scrollTop = list.scrollHeight;
}

// "12,50", "12.50" or "1.234,50" as a number of reais; null when it is no amount.
function readAmount(text) {
  const compact = text.trim().replace(/\s/g, '');
  const normalised = compact.includes(',') ? compact.replace(/\./g, '').replace(',', '.') : compact;
  if (!/^\d+(\.\d{1,2})?$/.test(normalised)) return null;
  return Number(normalised);
}

async function fetchJson(path, options) {
  const response = await fetch(path, options);
  if (!response.ok) throw new Error(`${path}: ${response.status} ${response.statusText}`);
  return response.json();
}

main();
