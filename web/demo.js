// The cashier page: one sale at a time through the payment service, with the session token from
// the demo sales back end. The service's address comes from ?service=wss://… or from the back
// end's /api/config; ?decimal=. overrides the decimal separator of the amounts sent to it.
// Everything the page writes is Portuguese (Brazil); demo-pt-br.js holds the wording.
// The tab remembers its sale: loaded again, it goes on with that sale and shows how it stands.
import { CorvaneTef, formatLocalDateTime } from './corvane-tef.js';
import { demoPdf } from './demo-pdf.js';
import {
  describeOutcome,
  formatAmount,
  operationLabel,
  pinpadStatusLabel,
  readAmount,
  RUNNING_ELSEWHERE,
  STATUS_UNKNOWN,
} from './demo-pt-br.js';

const $ = (id) => document.getElementById(id);
const LOG_LIMIT = 500;
// The line of a TEF menu that each payment (or cancellation) button stands for.
const KIND_PATTERNS = { credit: /cr[eé]dito/i, debit: /d[eé]bito/i, pix: /\bpix\b/i };
const IDLE_TEXT = 'Nenhuma operação em andamento.';
// Seconds before each automatic reconnection: soon after a blip, then less often, so that a
// service that is down for long is not hammered by every till.
const RETRY_DELAYS = [2, 5, 10, 20, 30];
// Where the tab keeps its sale: sessionStorage lives as long as the tab, across reloads, and
// another tab has its own.
const SALE_KEY = 'corvane-demo-sale';

let tef = null;
let serviceUrl = '';
let activePrompt = null;
// The kind the cashier chose: the first menu of the operation that offers it is answered with it.
let preferredKind = '';
let saleId = null;
// The library's last notice of the operation (a confirmation prompt), kept to explain a failure.
let lastNotice = '';
// The cashier asked to stop the running operation ("Cancelar operação", or "Desistir" on a prompt).
let cancelRequested = false;
// The open session ({ sessionUuid, terminalNumber }), or null: no TEF button works without one.
let session = null;
let busy = false;
let connecting = false;
let retryAttempt = 0;
let retryAt = 0;
let retryTimer = null;
// The sale the tab had before this load, taken up at the first connection; later connections,
// after the service was lost, start a new sale as before.
let saleToResume = null;

async function main() {
  saleToResume = rememberedSale();
  const params = new URLSearchParams(location.search);
  const config = await fetchJson('/api/config').catch(() => ({}));
  serviceUrl = params.get('service') || config.service_url || '';
  if (serviceUrl === '') {
    showConnection(
      'closed',
      'Sem endereço do serviço: abra a página com ?service=wss://host:porta/',
    );
    return;
  }
  tef = new CorvaneTef(serviceUrl, {
    decimalSeparator: params.get('decimal') || config.decimal_separator || ',',
  });
  wireClient();
  wirePage();
  await connect();
}

// --- connection -------------------------------------------------------------------------------

async function connect() {
  // A second attempt beside the first would fail as "already connected" and schedule a retry
  // that then runs against the open connection.
  if (connecting || tef.connected) return;
  const url = serviceUrl;
  stopRetry();
  connecting = true;
  showConnection('connecting', `Conectando a ${url}…`);
  try {
    await tef.connect();
  } catch {
    connecting = false;
    const help = $('connection-help');
    help.hidden = false;
    help.textContent =
      `O serviço não responde em ${url}. Ele está em execução? Com um certificado ` +
      `autoassinado, abra ${url.replace(/^ws/, 'http')} uma vez neste navegador e aceite o ` +
      'certificado; a página tenta de novo sozinha.';
    connectionLost();
    return;
  }
  connecting = false;
  retryAttempt = 0;
  $('connection-help').hidden = true;
  showConnection('open', `Conectado a ${url}`);
  const resume = saleToResume;
  saleToResume = null;
  await (resume === null ? newSale() : resumeSale(resume));
}

// The connection closed or an attempt failed: the session is gone with it, and the next attempt
// is scheduled, its countdown on the connection line. Both the client's close event and a failed
// attempt call this; whichever comes second finds the retry scheduled.
function connectionLost() {
  if (connecting || retryTimer !== null) return;
  showSession(null);
  const delay = RETRY_DELAYS[Math.min(retryAttempt, RETRY_DELAYS.length - 1)];
  retryAttempt += 1;
  retryAt = Date.now() + delay * 1000;
  // The countdown reads the clock instead of counting ticks: a tab in the background gets its
  // timers late, and the attempt must not wait for the missed ticks.
  retryTimer = setInterval(retryTick, 1000);
  retryTick();
}

function retryTick() {
  const seconds = Math.ceil((retryAt - Date.now()) / 1000);
  if (seconds <= 0) {
    connect();
    return;
  }
  showConnection(
    'closed',
    `Sem conexão com o serviço. Nova tentativa automática em ${seconds} s.`,
  );
}

function stopRetry() {
  clearInterval(retryTimer);
  retryTimer = null;
}

async function newSale() {
  forgetSale();
  setBusy(true);
  try {
    await openSession(null);
  } finally {
    setBusy(false);
  }
}

// The page loaded again in the middle of sale `id`: the same sale, and how its operations stand.
async function resumeSale(id) {
  setBusy(true);
  try {
    if ((await openSession(id)) !== id) return;
    const { running, results } = await tef.transactionStatus();
    if (running) showRunningElsewhere();
    else if (results.length > 0) showEarlierResult(results[0]);
  } catch (error) {
    showFailure(`${STATUS_UNKNOWN} ${describeError(error)}`);
  } finally {
    setBusy(false);
  }
}

// Opens a session for the sale `id`, or for a new sale when null; resolves the sale opened, or
// null when none was.
async function openSession(id) {
  if (tef.sessionUuid !== null) await tef.finishSession().catch(() => {});
  showSession(null);
  clearOperation();
  showIdle();
  try {
    const request = { method: 'POST' };
    if (id !== null) {
      request.headers = { 'Content-Type': 'application/json' };
      request.body = JSON.stringify({ sale_id: id });
    }
    const { token, sale_id: opened } = await fetchJson('/api/session-token', request);
    const started = await tef.startSession(token);
    saleId = opened;
    rememberSale(opened);
    showSession(started, opened);
    return opened;
  } catch (error) {
    // A back end started again knows no earlier sale: the page goes on with a new one.
    if (id !== null && error.status === 404) {
      forgetSale();
      return openSession(null);
    }
    showFailure(`Sem sessão: ${describeError(error)}`);
    return null;
  }
}

function rememberedSale() {
  const id = Number(sessionStorage.getItem(SALE_KEY));
  return Number.isSafeInteger(id) && id > 0 ? id : null;
}

function rememberSale(id) {
  sessionStorage.setItem(SALE_KEY, String(id));
}

function forgetSale() {
  sessionStorage.removeItem(SALE_KEY);
}

function showSession(started, id = null) {
  session = started;
  $('sale-id').textContent = started === null ? '–' : String(id);
  $('terminal-number').textContent = started?.terminalNumber ?? '–';
  $('session-uuid').textContent = started?.sessionUuid ?? '–';
  updateControls();
}

function wireClient() {
  tef.on('send', ({ text }) => log('out', text));
  tef.on('receive', ({ text }) => log('in', text));
  tef.on('close', () => {
    hidePrompt();
    connectionLost();
  });
  // "Sessão expirada." and "Sessão inválida." end the session on the service's side.
  tef.on('service-error', () => {
    if (session !== null && tef.sessionUuid === null) showSession(null);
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
  tef.on('receipt', showReceipt);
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
    if (tef.cancel()) cancelRequested = true;
    else log('note', 'O serviço não permite cancelar agora.');
  });
  $('initialize').addEventListener('click', () => runService(() => tef.initialize()));
  $('pinpad-status').addEventListener('click', () =>
    runService(async () => {
      const status = await tef.pinpadStatus();
      if (status === null) return 'Sem resposta: há uma operação em andamento.';
      return `${pinpadStatusLabel(status.status)}: ${status.message}`;
    }),
  );
  $('version-service').addEventListener('click', () =>
    runService(async () => `Serviço ${await tef.version('service_exe')}`),
  );
  $('version-library').addEventListener('click', () =>
    runService(async () => `Biblioteca TEF ${await tef.version('clisitef_dll')}`),
  );
  $('print-pdf').addEventListener('click', () =>
    runService(async () => {
      // demoPdf writes ASCII only: these lines need no accents.
      const stamp = new Date().toLocaleString('pt-BR');
      await tef.print(demoPdf(['Corvane TEF - caixa demo', `Venda ${saleId ?? '-'}`, stamp]));
      return 'Enviado à impressora.';
    }),
  );
  // The amount as the page understood it, in the Brazilian format, once the cashier leaves the
  // field: "1234.5" becomes "1.234,50" before anything is charged.
  for (const id of ['amount', 'cancel-value']) {
    $(id).addEventListener('change', (event) => {
      const value = readAmount(event.target.value);
      if (value !== null) event.target.value = formatAmount(value);
    });
  }
  $('prompt-form').addEventListener('submit', (event) => {
    event.preventDefault();
    answer((prompt) => prompt.submit($('prompt-input').value));
  });
  $('prompt-ok').addEventListener('click', () => answer((prompt) => prompt.acknowledge()));
  $('prompt-back').addEventListener('click', () => answer((prompt) => prompt.back()));
  $('prompt-abort').addEventListener('click', () =>
    answer((prompt) => {
      cancelRequested = true;
      prompt.abort();
    }),
  );
  $('clear-log').addEventListener('click', () => $('log').replaceChildren());
}

// --- operations -------------------------------------------------------------------------------

function pay(kind) {
  const value = readAmount($('amount').value);
  if (value === null) {
    showFailure('Digite o valor, por exemplo 12,50.');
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
    showFailure('Preencha o NSU, a data e o valor do pagamento a cancelar.');
    return;
  }
  runOperation($('cancel-kind').value, () => tef.cancelPayment({ nsu, date, value }));
}

// Runs one TEF operation; its result comes through the 'result' event.
async function runOperation(kind, start) {
  clearOperation();
  showPending();
  preferredKind = kind;
  setBusy(true);
  try {
    await start();
  } catch (error) {
    let text = describeError(error);
    // With the connection gone mid-operation, the page cannot know whether the library took the
    // money; the sales back end received it if it did.
    if (!error?.reply && !tef.connected) {
      text += ' Confira no sistema de vendas se a operação foi registrada antes de cobrar de novo.';
    }
    showFailure(text);
  } finally {
    preferredKind = '';
    setBusy(false);
    hidePrompt();
    if ($('result').dataset.status === 'pending') showIdle();
    // The library's last words ("Aguarde, em processamento") are over once the result is in.
    $('operator-message').textContent = '';
  }
}

async function runService(request) {
  const output = $('service-output');
  output.dataset.status = 'pending';
  output.textContent = 'Aguardando o serviço…';
  setBusy(true);
  try {
    output.textContent = await request();
    output.dataset.status = 'ok';
  } catch (error) {
    output.textContent = describeError(error);
    output.dataset.status = 'error';
  } finally {
    setBusy(false);
  }
}

// --- prompts ----------------------------------------------------------------------------------

function showPrompt(prompt) {
  // The library's last words ("Insira ou passe o cartao") belong to the step before this prompt:
  // left on screen, they would read as an instruction for it.
  $('operator-message').textContent = '';
  if (prompt.kind === 'menu' && preferredKind !== '') {
    const pattern = KIND_PATTERNS[preferredKind];
    const option = prompt.options.find((line) => pattern.test(line));
    preferredKind = '';
    if (option !== undefined) {
      log('note', `Menu "${prompt.title}" respondido com ${option} (o botão pressionado).`);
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
        ? `de ${prompt.minimumSize} a ${prompt.maximumSize} caracteres`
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
  const { outcome, label, detail } = describeOutcome(result, {
    notice: lastNotice,
    cancelRequested,
  });
  box.dataset.status = result.status;
  box.dataset.outcome = outcome;
  box.replaceChildren();
  const headline = element('p', { testid: 'result-headline', className: 'headline' });
  headline.append(element('strong', { testid: 'result-status' }, label));
  if (detail !== '') headline.append(': ', element('span', { testid: 'result-reason' }, detail));
  box.append(headline, element('p', { testid: 'result-message' }, result.message));
  if (result.callbackError) {
    box.append(element('p', { className: 'warning' }, result.callbackError));
  }
  for (const entry of result.entries) box.append(entrySummary(entry));
  if (result.entries.length > 0) box.append(entriesDetails(result.entries));
  const approvedPayment = result.entries.find((e) => e.operation !== 'reprint' && !e.cancellation);
  if (result.approved && approvedPayment) rememberForCancellation(approvedPayment);
}

// What the cashier reads back to the customer or writes on the sale: short labels that wrap
// inside the panel at any width, where the table below needs its own scrolling.
const SUMMARY_FIELDS = [
  ['operation', 'Operação', operationLabel],
  ['amount', 'Valor (R$)', (e) => formatAmount(e.transaction_value)],
  ['instalments', 'Parcelas', (e) => e.number_of_installments],
  ['nsu', 'NSU', (e) => e.nsu_code],
  ['authorization', 'Autorização', (e) => e.authorization_code],
  ['payment-id', 'ID do pagamento', (e) => e.payment_id],
];

function entrySummary(entry) {
  const list = element('dl', { testid: 'result-summary', className: 'summary' });
  for (const [field, title, value] of SUMMARY_FIELDS) {
    const text = value(entry);
    if (text === undefined || text === null || text === '') continue;
    const item = element('div');
    item.dataset.field = field;
    item.append(element('dt', {}, title), element('dd', {}, String(text)));
    list.append(item);
  }
  return list;
}

// Every entry in full; wide, so it scrolls inside its own box and never widens the page.
const ENTRY_COLUMNS = [
  ['operation', 'Operação', operationLabel],
  ['card', 'Cartão', (e) => e.card_number],
  ['amount', 'Valor (R$)', (e) => formatAmount(e.transaction_value)],
  ['instalments', 'Parcelas', (e) => e.number_of_installments],
  ['nsu', 'NSU', (e) => e.nsu_code],
  ['authorization', 'Autorização', (e) => e.authorization_code],
  ['method', 'Forma de pagamento', (e) => e.payment_method_description],
  ['payment-id', 'ID do pagamento', (e) => e.payment_id],
];

function entriesDetails(entries) {
  const details = element('details', { testid: 'result-details' });
  details.append(element('summary', {}, 'Detalhes'));
  const scroller = element('div', { testid: 'result-table', className: 'table-box' });
  const table = document.createElement('table');
  const head = table.createTHead().insertRow();
  for (const [, title] of ENTRY_COLUMNS) head.append(element('th', {}, title));
  const body = table.createTBody();
  for (const entry of entries) {
    const row = body.insertRow();
    row.dataset.testid = 'result-entry';
    for (const [column, , value] of ENTRY_COLUMNS) {
      const cell = row.insertCell();
      cell.dataset.column = column;
      cell.textContent = value(entry) ?? '';
    }
  }
  scroller.append(table);
  details.append(scroller);
  return details;
}

function showReceipt({ copyNumber, lines }) {
  const receipt = document.createElement('pre');
  receipt.className = 'receipt';
  receipt.dataset.testid = 'receipt';
  receipt.dataset.copy = String(copyNumber);
  receipt.textContent = lines.join('\n');
  $('receipts').append(receipt);
}

// A result of an operation that ended before the page was loaded again, shown as it was then: its
// receipts came as messages of the operation, and are now read from its entries.
function showEarlierResult(result) {
  showResult(result);
  for (const entry of result.entries) {
    const copies = Array.isArray(entry.receipt) ? entry.receipt : [];
    for (const copy of copies) {
      const lines = Array.isArray(copy.data) ? copy.data.map(String) : [];
      showReceipt({ copyNumber: copy.copy_number, lines });
    }
  }
}

// Its prompts go to the connection that started it, never to this page.
function showRunningElsewhere() {
  $('result').dataset.status = 'running';
  $('result').dataset.outcome = '';
  $('result').textContent = RUNNING_ELSEWHERE;
}

function rememberForCancellation(entry) {
  $('cancel-nsu').value = entry.nsu_code ?? '';
  const value = entry.transaction_value;
  $('cancel-value').value = typeof value === 'number' ? formatAmount(value) : '';
  const when = entry.transaction_date_time ? new Date(entry.transaction_date_time) : null;
  $('cancel-date').value = when && !Number.isNaN(when.getTime()) ? formatLocalDateTime(when) : '';
  $('cancel-kind').value = KIND_PATTERNS[entry.operation] ? entry.operation : '';
}

function showFailure(text) {
  const box = $('result');
  box.dataset.status = 'error';
  box.dataset.outcome = 'error';
  box.replaceChildren(element('p', { testid: 'result-message', className: 'warning' }, text));
}

function showIdle() {
  $('result').dataset.status = 'idle';
  $('result').dataset.outcome = '';
  $('result').textContent = IDLE_TEXT;
}

function showPending() {
  $('result').dataset.status = 'pending';
  $('result').dataset.outcome = '';
  $('result').textContent = 'Operação em andamento…';
}

// The service's errors are Portuguese already; the client's own, about the connection, are not
// and are said again here.
function describeError(error) {
  if (error?.reply) return error.message;
  if (tef !== null && !tef.connected) return 'A conexão com o serviço caiu antes da resposta.';
  return error?.message ?? String(error);
}

function clearOperation() {
  lastNotice = '';
  cancelRequested = false;
  $('operator-message').textContent = '';
  $('receipts').replaceChildren();
  $('qrcode').hidden = true;
  $('qrcode-image').removeAttribute('src');
  hidePrompt();
}

// --- helpers ----------------------------------------------------------------------------------

function element(tag, { testid, className } = {}, text) {
  const node = document.createElement(tag);
  if (testid !== undefined) node.dataset.testid = testid;
  if (className !== undefined) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function setBusy(value) {
  busy = value;
  updateControls();
}

// Every TEF button needs an open connection with a session and no operation running; New sale
// needs only the connection, since it opens the session.
function updateControls() {
  const online = tef?.connected === true;
  let state = 'ready';
  if (!online) state = connecting ? 'starting' : 'offline';
  else if (busy) state = 'busy';
  else if (session === null) state = 'no-session';
  document.body.dataset.state = state;
  for (const button of document.querySelectorAll('button.operation')) {
    button.disabled = state !== 'ready';
  }
  $('new-sale').disabled = !online || busy;
  // Without a service address there is nothing to reconnect to.
  $('connect').hidden = online || tef === null;
  $('connect').disabled = connecting;
}

function showConnection(status, text) {
  const line = $('connection');
  line.dataset.status = status;
  line.textContent = text;
  updateControls();
}

function log(direction, text) {
  const list = $('log');
  const item = document.createElement('li');
  item.dataset.testid = 'log-entry';
  item.dataset.direction = direction;
  const time = document.createElement('time');
  time.textContent = new Date().toLocaleTimeString('pt-BR');
  const arrow = { out: '→ ', in: '← ', note: '· ' }[direction];
  item.append(time, ` ${arrow}${text}`);
  // Follows the newest entry inside the list only: the page itself stays where the cashier is.
  const following = list.scrollHeight - list.scrollTop - list.clientHeight < 4;
  list.append(item);
  while (list.childElementCount > LOG_LIMIT) list.firstElementChild.remove();
  if (following) list.scrollTop = list.scrollHeight;
}

async function fetchJson(path, options) {
  const response = await fetch(path, options);
  if (!response.ok) {
    const error = new Error(`${path}: ${response.status} ${response.statusText}`);
    error.status = response.status;
    throw error;
  }
  return response.json();
}

main();
