/**
 * corvane-tef.js — browser client of the SvcCorvaneSiTef payment service.
 *
 * One dependency-free ES module. It speaks the service's WebSocket protocol (one JSON object per
 * text message, no request identifiers, replies in the order the requests were handled) and turns
 * it into promises for the requests and events for everything the service says on its own during
 * a TEF operation.
 *
 * Quick start
 *
 *   import { CorvaneTef } from './corvane-tef.js';
 *   const tef = new CorvaneTef('wss://localhost:8443/');
 *   tef.addEventListener('prompt', (e) => showPrompt(e.detail));   // menus, fields, questions
 *   tef.addEventListener('operator-message', (e) => show(e.detail.message));
 *   await tef.connect();
 *   await tef.startSession(tokenFromTheSalesBackEnd);
 *   const result = await tef.pay({ value: 12.5, payerName: 'Maria', installments: 1 });
 *   if (result.approved) console.log(result.entries[0].nsu_code, result.paymentId);
 *
 * Constructor
 *
 *   new CorvaneTef(url, options)
 *     url                      wss:// address of the service.
 *     options.WebSocket        WebSocket constructor to use (default: globalThis.WebSocket).
 *     options.decimalSeparator separator written into amounts given as numbers (default ","): the
 *                              service reads amounts in the regional number format of its machine,
 *                              which for a Brazilian shop is a comma ("12,50").
 *     options.connectTimeoutMs how long connect() waits for the connection to open (default
 *                              10000); then it rejects and the attempt is closed.
 *
 * Properties (read-only)
 *
 *   connected     the WebSocket is open.
 *   sessionUuid   the identifier of the open session, or null.
 *   canCancel     the service has announced that the running operation may be cancelled.
 *   busy          a TEF operation (pay, cancelPayment, reprint) is running.
 *
 * Requests. Each returns a promise and is sent only after the previous request has settled, since
 * the service tells replies apart by their order alone. A request rejects with CorvaneTefError
 * (its `message` is the service's own text, its `reply` the error reply) when the service answers
 * with an error, and when the connection closes before the answer.
 *
 *   connect()                      opens the WebSocket. Rejects with CorvaneTefError when it
 *                                  closes or fails before opening, or does not open in time.
 *   close()                        closes it; pending requests reject.
 *   startSession(token)            /session/start with the token signed by the sales back end.
 *                                  Resolves { status, message, expiration, sessionUuid,
 *                                  storeCode, terminalNumber }.
 *   finishSession()                /session/finish. Resolves { status, message }.
 *   version(category)              /version, category "service_exe" (default) or
 *                                  "clisitef_dll". Resolves the version text.
 *   initialize()                   /initialize. Resolves the service's message.
 *   pinpadStatus()                 /pinpad/status. Resolves { status, message }, or null when the
 *                                  service did not answer because an operation was in progress.
 *   pay({ value, payerName, installments, saleId, operation })
 *                                  /transaction type "transaction". `operation` is the TEF
 *                                  function code (default 0: the library's menu chooses credit,
 *                                  debit or Pix). `value` is a number (written with
 *                                  decimalSeparator and two decimals) or a text sent as it is.
 *   cancelPayment({ nsu, date, value, installments, saleId, operation })
 *                                  /transaction type "cancellation" of an earlier payment.
 *                                  `date` is a Date (local time) or "yyyy-mm-dd[ hh:nn:ss]";
 *                                  `operation` defaults to 200.
 *                                  The service leaves a transaction unanswered while another
 *                                  connection runs an operation; the promise then settles only
 *                                  when the connection closes.
 *   reprint({ operation })         /transaction type "reprint"; operation 113 (default: the last
 *                                  receipt) or 114 (a receipt named by date and NSU).
 *   transactionStatus()            /transaction/status: how the session's sale stands, for a page
 *                                  reloaded in the middle of it. Resolves { saleId, running,
 *                                  results }: `running` whether an operation of the sale runs now
 *                                  (its prompts go to the connection that started it), `results`
 *                                  a TransactionResult for each result the service sent for the
 *                                  sale's operations that ended, newest first, built as pay()
 *                                  builds its own: `raw` is the result's text within the reply,
 *                                  `receipts` is empty (an entry's `receipt` holds its copies),
 *                                  and no 'result' event is emitted for them.
 *   print(pdf)                     /print of a PDF: a Uint8Array, an ArrayBuffer, base64 text or a
 *                                  data: URL. The service sends nothing when printing started, so
 *                                  the client follows the request with a version query: the
 *                                  promise resolves when that answer arrives without an error
 *                                  before it.
 *
 *   pay, cancelPayment and reprint move money and are never queued: while one of them runs (or
 *   waits for an earlier request), another rejects at once with CorvaneTefError "Operação TEF em
 *   andamento." — a second click never charges a second time.
 *
 *   pay, cancelPayment and reprint resolve with a TransactionResult when the service's "result"
 *   arrives (or reject on an error reply that ends the operation):
 *     { status,          "approved", "unauthorized" or "canceled"
 *       message,         the service's text
 *       approved,        status === "approved"
 *       entries,         transaction_data: one object per transaction, with the service's keys.
 *                        The service writes `operation` (and `operator`) twice in a cancellation;
 *                        the entry keeps the last one (the payment kind: "credit", "debit", "pix",
 *                        or "reprint") and the client adds `cancellation: true|false`.
 *       paymentId,       payment_id of the first entry (the sales back end's id), or null
 *       receipts,        every "receipt" message of the operation, in order, also those that
 *                        arrived before the result: { copyNumber, lines }
 *       callbackError,   the error the service reported while posting the result to the sales
 *                        back end ("Erro ao registrar transação: ..."), or null
 *       followUp,        false; true on the second result of a refused operation (see 'result')
 *       raw }            the message text as received
 *
 * Commands without a reply
 *
 *   cancel()   /transaction/cancel. Sent only while canCancel is true; returns whether it was
 *              sent. The service interrupts the library at its next wait; the operation then ends
 *              with a result, usually after a confirmation prompt.
 *
 * Events (CustomEvent; the payload is event.detail). addEventListener or on(name, fn), which
 * returns a function that removes the listener.
 *
 *   on(name, fn) calls fn(event.detail, event).
 *
 *   'open', 'close' { code, reason }
 *   'send'      { message, text }   every message sent (for a visible log)
 *   'receive'   { message, text }   every message received, before any other event it causes;
 *                                   `message` is null when the text is not a JSON object
 *   'prompt'    Prompt              the service waits for an answer (below)
 *   'operator-message' { message }  a text to show the operator (may be empty: clear the line)
 *   'can-cancel' { canCancel }      the cancel permission changed
 *   'qrcode'    { data }            a Pix QR code text to draw
 *   'receipt'   { copyNumber, lines } a printed receipt copy
 *   'result'    TransactionResult   every result. A refused operation can be reported twice in a
 *                                   row (first "unauthorized", then "unauthorized" or "canceled");
 *                                   the promise settles with the first, and the second comes as
 *                                   an event with followUp true.
 *   'service-error' { message, reply } every error reply of the service
 *   'unsolicited' { message, text } a message that answers no pending request and is no part of a
 *                                   TEF dialogue
 *
 * Helper
 *
 *   formatLocalDateTime(date)  a Date as "yyyy-mm-dd hh:nn:ss" in local time, the layout of
 *                              cancelPayment's `date` (results carry UTC: "2024-03-05T17:07:09Z").
 *
 * Prompt (detail of 'prompt'). Answer each prompt once; the answer is sent at once.
 *
 *   kind            "menu", "collect", "question" or "confirmation"
 *   title           menu and collect: the title
 *   message         question and confirmation: the text
 *   options         menu: option lines such as "1:Credito";
 *                   question: "Sim", "Não"[, "Reimprimir"]; confirmation: ["Ok"] or []
 *   minimumSize, maximumSize, fieldType, fieldOperation, backMenu, typed   collect only
 *   answered        whether an answer was sent
 *   choose(option)  menu: the chosen option line
 *   submit(text)    collect: the typed value
 *   answer(option)  question: "Sim", "Não" or "Reimprimir"
 *   acknowledge()   confirmation
 *   back()          menu or collect: go back to the previous step
 *   abort()         menu or collect: leave without an answer; the service then asks, as a
 *                   question prompt, "Deseja realmente cancelar esta operação?"
 */

const VERSION_QUERY = { route: '/version', type: 'version', category: 'service_exe' };
const DIALOGUE_TYPES = new Set([
  'menu', 'collect', 'question', 'confirmation', 'message', 'can_cancel', 'qrcode', 'receipt',
]);
const PROMPT_TYPES = new Set(['menu', 'collect', 'question', 'confirmation']);
// The one error reply that comes in the middle of an approved operation: the result follows it.
const CALLBACK_ERROR_PREFIX = 'Erro ao registrar transação: ';
const SESSION_GONE = new Set(['Sessão inválida.', 'Sessão expirada.']);

/** An error reply of the service, or a failure of the connection. */
export class CorvaneTefError extends Error {
  constructor(message, reply = null) {
    super(message);
    this.name = 'CorvaneTefError';
    this.reply = reply;
  }
}

/** One prompt of a TEF dialogue, waiting for the operator's answer. */
export class Prompt {
  #send;

  constructor(message, send) {
    this.#send = send;
    this.kind = message.type;
    this.title = message.title ?? '';
    this.message = message.message ?? '';
    this.options = Array.isArray(message.options) ? message.options.map(String) : [];
    this.minimumSize = message.minimum_size ?? 0;
    this.maximumSize = message.maximum_size ?? 0;
    this.fieldType = message.field_type ?? 0;
    this.fieldOperation = message.field_operation ?? '';
    this.backMenu = message.back_menu === true;
    this.typed = message.typed === true;
    this.answered = false;
  }

  choose(option) {
    this.#expect('menu');
    this.#reply({ type: 'menu', response: String(option) });
  }

  submit(text) {
    this.#expect('collect');
    this.#reply({ type: 'collect', typed: true, response: String(text) });
  }

  answer(option) {
    this.#expect('question');
    this.#reply({ type: 'question', response: String(option) });
  }

  acknowledge() {
    this.#expect('confirmation');
    this.#reply({ type: 'confirmation' });
  }

  back() {
    this.#leave(true);
  }

  abort() {
    this.#leave(false);
  }

  #leave(back) {
    if (this.kind === 'menu') {
      this.#reply({ type: 'menu', response: '', back_menu: back });
    } else {
      this.#expect('collect');
      this.#reply({ type: 'collect', typed: false, back_menu: back });
    }
  }

  #expect(kind) {
    if (this.kind !== kind) {
      throw new CorvaneTefError(`A ${this.kind} prompt cannot be answered as a ${kind}.`);
    }
  }

  #reply(fields) {
    if (this.answered) throw new CorvaneTefError('This prompt has already been answered.');
    this.answered = true;
    this.#send(fields);
  }
}

export class CorvaneTef extends EventTarget {
  #url;
  #WebSocket;
  #decimalSeparator;
  #ws = null;
  #sessionUuid = null;
  #canCancel = false;
  #busy = false;
  // Set from the moment pay, cancelPayment or reprint is called until it settles.
  #transactionInFlight = false;
  #connectTimeoutMs;
  // The request whose answer is awaited: { consume(message) -> boolean, fail(error) }.
  #pending = null;
  #queue = Promise.resolve();
  // A refused operation may send a second result right after the first (see 'result').
  #refusalOpen = false;

  constructor(
    url,
    { WebSocket = globalThis.WebSocket, decimalSeparator = ',', connectTimeoutMs = 10000 } = {},
  ) {
    super();
    this.#url = url;
    this.#WebSocket = WebSocket;
    this.#decimalSeparator = decimalSeparator;
    this.#connectTimeoutMs = connectTimeoutMs;
  }

  get connected() {
    return this.#ws !== null && this.#ws.readyState === 1;
  }
  get sessionUuid() {
    return this.#sessionUuid;
  }
  get canCancel() {
    return this.#canCancel;
  }
  get busy() {
    return this.#busy;
  }

  on(name, listener) {
    const handler = (event) => listener(event.detail, event);
    this.addEventListener(name, handler);
    return () => this.removeEventListener(name, handler);
  }

  connect() {
    if (this.#ws !== null) return Promise.reject(new CorvaneTefError('Already connected.'));
    return new Promise((resolve, reject) => {
      let ws;
      try {
        ws = new this.#WebSocket(this.#url);
      } catch (error) {
        reject(new CorvaneTefError(`Cannot connect to ${this.#url}: ${error.message}`));
        return;
      }
      this.#ws = ws;
      ws.binaryType = 'arraybuffer';
      let opened = false;
      let settled = false;
      // Whatever ends the attempt first settles it: the opening, a close, an error or the time-out.
      const fail = (why) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        if (this.#ws === ws) this.#ws = null;
        reject(new CorvaneTefError(`Cannot connect to ${this.#url}${why}.`));
      };
      const timer = setTimeout(() => {
        fail(`: no answer in ${this.#connectTimeoutMs} ms`);
        try {
          ws.close();
        } catch {
          // The attempt is abandoned either way.
        }
      }, this.#connectTimeoutMs);
      ws.addEventListener('open', () => {
        if (settled) return;
        settled = true;
        opened = true;
        clearTimeout(timer);
        this.#emit('open', {});
        resolve();
      });
      ws.addEventListener('message', (event) => this.#receive(event.data));
      ws.addEventListener('error', () => {
        if (!opened) fail('');
      });
      ws.addEventListener('close', (event) => {
        if (this.#ws === ws) this.#ws = null;
        this.#closed(event.code ?? 1006, event.reason ?? '');
        if (!opened) fail('');
      });
    });
  }

  close() {
    this.#ws?.close();
  }

  startSession(token) {
    return this.#simple({ route: '/session/start', type: 'session', token }, 'session', (m) => {
      this.#sessionUuid = m.session_uuid ?? null;
      return {
        status: m.status,
        message: m.message,
        expiration: m.expiration,
        sessionUuid: m.session_uuid,
        storeCode: m.store_code,
        terminalNumber: m.terminal_number,
      };
    });
  }

  finishSession() {
    return this.#simple(this.#routed('/session/finish', 'session'), 'session', (m) => {
      this.#sessionUuid = null;
      return { status: m.status, message: m.message };
    });
  }

  version(category = 'service_exe') {
    return this.#simple({ ...VERSION_QUERY, category }, 'version', (m) => m.version);
  }

  initialize() {
    return this.#simple(this.#routed('/initialize', 'initialize'), 'initialize', (m) => m.message);
  }

  pinpadStatus() {
    return this.#probed(this.#routed('/pinpad/status', 'status'), 'status', (m) => ({
      status: m.status,
      message: m.message,
    }));
  }

  print(pdf) {
    const message = { route: '/print', type: 'print', data: toBase64(pdf), file_type: 'pdf' };
    return this.#probed(message, null, () => undefined).then(() => undefined);
  }

  pay({ value, payerName = '', installments, saleId, operation = 0 } = {}) {
    const message = this.#routed('/transaction', 'transaction');
    message.operation = operation;
    message.payer_name = String(payerName);
    return this.#transaction(this.#saleFields(message, { value, installments, saleId }));
  }

  cancelPayment({ nsu, date, value, installments, saleId, operation = 200 } = {}) {
    const message = this.#routed('/transaction', 'cancellation');
    message.operation = operation;
    message.cancellation_nsu = String(nsu ?? '');
    message.transaction_date =
      date instanceof Date ? formatLocalDateTime(date) : String(date ?? '');
    return this.#transaction(this.#saleFields(message, { value, installments, saleId }));
  }

  reprint({ operation = 113 } = {}) {
    const message = this.#routed('/transaction', 'reprint');
    message.operation = operation;
    return this.#transaction(message);
  }

  transactionStatus() {
    const message = this.#routed('/transaction/status', 'status');
    return this.#simple(message, 'transaction_status', (reply, text) => ({
      saleId: reply.sale_id,
      running: reply.running === true,
      results: resultTexts(text).map((result) =>
        toResult(JSON.parse(result), result, {
          receipts: [],
          callbackError: null,
          followUp: false,
        }),
      ),
    }));
  }

  cancel() {
    if (!this.#canCancel || !this.connected) return false;
    this.#send(this.#routed('/transaction/cancel', 'cancellation'));
    return true;
  }

  // --- requests ---------------------------------------------------------------------------------

  #routed(route, type) {
    const message = { route, type };
    if (this.#sessionUuid !== null) message.session_uuid = this.#sessionUuid;
    return message;
  }

  #saleFields(message, { value, installments, saleId }) {
    if (saleId !== undefined && saleId !== null) message.sale_id = saleId;
    if (value !== undefined && value !== null) message.transaction_value = this.#amount(value);
    if (installments !== undefined && installments !== null) {
      message.number_of_installments = installments;
    }
    return message;
  }

  #amount(value) {
    if (typeof value !== 'number') return String(value);
    return value.toFixed(2).replace('.', this.#decimalSeparator);
  }

  // Runs `task` once every earlier request has settled.
  #enqueue(task) {
    const run = this.#queue.then(task);
    this.#queue = run.catch(() => {});
    return run;
  }

  // Sends `messages` and waits until `consume(message, done, text)` calls done(error, value).
  // `consume` returns whether the message belonged to this request.
  #exchange(messages, consume) {
    return new Promise((resolve, reject) => {
      const done = (error, value) => {
        if (this.#pending === pending) this.#pending = null;
        if (error) reject(error);
        else resolve(value);
      };
      const pending = { consume: (message, text) => consume(message, done, text), fail: done };
      this.#pending = pending;
      try {
        for (const message of messages) this.#send(message);
      } catch (error) {
        done(error);
      }
    });
  }

  // A request answered by one message of `type` or by an error reply.
  #simple(message, type, map) {
    return this.#enqueue(() =>
      this.#exchange([message], (reply, done, text) => {
        if (reply.type === type) done(null, map(reply, text));
        else if (reply.type === 'error') done(serviceError(reply));
        else return false;
        return true;
      }),
    );
  }

  // A request that the service may leave unanswered: a version query follows it, and its answer
  // closes the request. `type` is the success reply, or null when success has none.
  #probed(message, type, map) {
    return this.#enqueue(() => {
      let outcome = null;
      return this.#exchange([message, VERSION_QUERY], (reply, done) => {
        if (outcome === null && type !== null && reply.type === type) {
          outcome = { value: map(reply) };
        } else if (outcome === null && reply.type === 'error') {
          outcome = { error: serviceError(reply) };
        } else if (reply.type === 'version' || reply.type === 'error') {
          if (outcome?.error) done(outcome.error);
          else done(null, outcome ? outcome.value : null);
        } else {
          return false;
        }
        return true;
      });
    });
  }

  #transaction(message) {
    if (this.#transactionInFlight) {
      return Promise.reject(new CorvaneTefError('Operação TEF em andamento.'));
    }
    this.#transactionInFlight = true;
    const settled = () => {
      this.#transactionInFlight = false;
    };
    return this.#runTransaction(message).finally(settled);
  }

  #runTransaction(message) {
    return this.#enqueue(async () => {
      // Nothing tells whether a refused operation's second result is still to come; the answer
      // to a version query arrives after it, so the next operation cannot take it for its own.
      if (this.#refusalOpen) await this.#exchange([VERSION_QUERY], settlesOnVersionReply);
      this.#setCanCancel(false);
      this.#busy = true;
      const receipts = [];
      let callbackError = null;
      try {
        return await this.#exchange([message], (reply, done, text) => {
          if (reply.type === 'receipt') {
            receipts.push(toReceipt(reply));
            return true;
          }
          if (reply.type === 'error' && String(reply.message).startsWith(CALLBACK_ERROR_PREFIX)) {
            callbackError = reply.message;
            return true;
          }
          if (reply.type === 'error') {
            done(serviceError(reply));
            return true;
          }
          if (reply.type !== 'result') return DIALOGUE_TYPES.has(reply.type);
          const result = this.#toResult(reply, text, { receipts, callbackError, followUp: false });
          done(null, result);
          this.#emit('result', result);
          return true;
        });
      } finally {
        this.#busy = false;
        this.#setCanCancel(false);
      }
    });
  }

  // --- incoming ---------------------------------------------------------------------------------

  #receive(data) {
    const text = typeof data === 'string' ? data : new TextDecoder().decode(data);
    let message = null;
    try {
      const parsed = JSON.parse(text);
      if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) message = parsed;
    } catch {
      message = null;
    }
    this.#emit('receive', { message, text });
    if (message === null) {
      this.#emit('unsolicited', { message, text });
      return;
    }
    const wasRefusalOpen = this.#refusalOpen;
    if (message.type !== 'result') this.#refusalOpen = false;
    if (message.type === 'error' && SESSION_GONE.has(message.message)) this.#sessionUuid = null;

    const consumed = this.#pending !== null && this.#pending.consume(message, text);
    this.#dialogue(message);
    if (message.type === 'error') {
      this.#emit('service-error', { message: message.message, reply: message });
    }
    if (consumed) return;
    if (message.type === 'result') {
      const followUp = wasRefusalOpen;
      this.#refusalOpen = false;
      const details = { receipts: [], callbackError: null, followUp };
      this.#emit('result', this.#toResult(message, text, details));
    } else if (!DIALOGUE_TYPES.has(message.type)) {
      this.#emit('unsolicited', { message, text });
    }
  }

  #dialogue(message) {
    if (PROMPT_TYPES.has(message.type)) {
      this.#emit('prompt', new Prompt(message, (fields) => this.#answer(fields)));
    } else if (message.type === 'message') {
      this.#emit('operator-message', { message: message.message ?? '' });
    } else if (message.type === 'can_cancel') {
      this.#setCanCancel(message.can_cancel === true);
    } else if (message.type === 'qrcode') {
      this.#emit('qrcode', { data: message.data ?? '' });
    } else if (message.type === 'receipt') {
      this.#emit('receipt', toReceipt(message));
    }
  }

  #answer(fields) {
    const message = { route: '/transaction', ...fields };
    if (this.#sessionUuid !== null) message.session_uuid = this.#sessionUuid;
    this.#send(message);
  }

  #toResult(reply, text, details) {
    const result = toResult(reply, text, details);
    if (!details.followUp) this.#refusalOpen = !result.approved;
    return result;
  }

  #setCanCancel(value) {
    if (this.#canCancel === value) return;
    this.#canCancel = value;
    this.#emit('can-cancel', { canCancel: value });
  }

  #closed(code, reason) {
    const pending = this.#pending;
    this.#pending = null;
    this.#refusalOpen = false;
    this.#setCanCancel(false);
    pending?.fail(new CorvaneTefError('The connection to the service was closed.'));
    this.#emit('close', { code, reason });
  }

  #send(message) {
    if (!this.connected) throw new CorvaneTefError('Not connected to the service.');
    const text = JSON.stringify(message);
    this.#ws.send(text);
    this.#emit('send', { message, text });
  }

  #emit(name, detail) {
    this.dispatchEvent(new CustomEvent(name, { detail }));
  }
}

function settlesOnVersionReply(reply, done) {
  if (reply.type !== 'version' && reply.type !== 'error') return false;
  done(null);
  return true;
}

function serviceError(reply) {
  return new CorvaneTefError(String(reply.message ?? ''), reply);
}

// A TransactionResult of the result message `reply`, whose text is `text`.
function toResult(reply, text, { receipts, callbackError, followUp }) {
  const entries = transactionEntries(text);
  return {
    status: reply.status,
    message: reply.message,
    approved: reply.status === 'approved',
    entries,
    paymentId: entries[0]?.payment_id ?? null,
    receipts,
    callbackError,
    followUp,
    raw: text,
  };
}

function toReceipt(message) {
  return {
    copyNumber: message.copy_number,
    lines: Array.isArray(message.data) ? message.data.map(String) : [],
  };
}

// The entries of a result's transaction_data. JSON.parse keeps only the last of two members with
// the same name, and a cancellation entry names `operation` twice ("cancellation", then the
// payment kind), so the members are read once more in order to see the first one too.
function transactionEntries(text) {
  const result = parseMembers(text);
  const data = result?.members.find(([name]) => name === 'transaction_data')?.[1];
  if (!Array.isArray(data)) return [];
  return data
    .filter((item) => item !== null && typeof item === 'object' && Array.isArray(item.members))
    .map((item) => {
      const entry = {};
      for (const [name, value] of item.members) entry[name] = plain(value);
      entry.cancellation = item.members.some(
        ([name, value]) => name === 'operation' && value === 'cancellation',
      );
      return entry;
    });
}

// The text of each result of a transaction_status reply, as the service wrote it: the result's
// own text is what its entries are read from, as pay() reads the result message.
function resultTexts(text) {
  const reply = parseMembers(text);
  const results = reply?.members.find(([name]) => name === 'results')?.[1];
  if (!Array.isArray(results)) return [];
  return results
    .filter((item) => item !== null && typeof item === 'object' && Array.isArray(item.members))
    .map((item) => text.slice(item.start, item.end));
}

// Objects as { members: [[name, value], ...], start, end } (every member, in order, and where the
// object lies in `text`); other values as usual. `text` is known to be valid JSON (JSON.parse
// accepted it).
function parseMembers(text) {
  const matches = [...text.matchAll(/"(?:[^"\\]|\\.)*"|[{}[\]:,]|[^\s{}[\]:,"]+/g)];
  const tokens = matches.map((match) => match[0]);
  let at = 0;
  const value = () => {
    const start = matches[at]?.index;
    const token = tokens[at++];
    if (token === '{') {
      const members = [];
      while (tokens[at] !== '}') {
        const name = JSON.parse(tokens[at++]);
        at++; // ':'
        members.push([name, value()]);
        if (tokens[at] === ',') at++;
      }
      at++;
      return { members, start, end: matches[at - 1].index + 1 };
    }
    if (token === '[') {
      const items = [];
      while (tokens[at] !== ']') {
        items.push(value());
        if (tokens[at] === ',') at++;
      }
      at++;
      return items;
    }
    return JSON.parse(token);
  };
  try {
    return value();
  } catch {
    return null;
  }
}

function plain(value) {
  if (Array.isArray(value)) return value.map(plain);
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(value.members.map(([name, item]) => [name, plain(item)]));
  }
  return value;
}

/** `date` in local time as the service reads transaction dates: "yyyy-mm-dd hh:nn:ss". */
export function formatLocalDateTime(date) {
  const two = (n) => String(n).padStart(2, '0');
  return (
    `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ` +
    `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`
  );
}

function toBase64(pdf) {
  if (typeof pdf === 'string') return pdf;
  const bytes = pdf instanceof Uint8Array ? pdf : new Uint8Array(pdf);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}
