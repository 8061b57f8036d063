// Tests of the browser client against a fake WebSocket: the exact texts it sends and how it reads
// the service's replies. Run: node --test web/tests/corvane_tef_test.mjs
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CorvaneTef, CorvaneTefError } from '../corvane-tef.js';

// Stands in for the browser's WebSocket: records what the client sends, delivers what a test
// says the service answered.
class FakeWebSocket extends EventTarget {
  static last = null;

  constructor(url) {
    super();
    this.url = url;
    this.readyState = 0;
    this.sent = [];
    this.waiters = [];
    FakeWebSocket.last = this;
  }

  send(text) {
    this.sent.push(text);
    this.waiters.shift()?.();
  }

  close() {
    this.readyState = 3;
    this.dispatchEvent(Object.assign(new Event('close'), { code: 1000, reason: '' }));
  }

  open() {
    this.readyState = 1;
    this.dispatchEvent(new Event('open'));
  }

  // Delivers a message of the service: an object (written as JSON) or a text as it is.
  deliver(message) {
    const data = typeof message === 'string' ? message : JSON.stringify(message);
    this.dispatchEvent(new MessageEvent('message', { data }));
  }

  // The texts sent so far once at least `count` have been sent.
  async sentTexts(count) {
    while (this.sent.length < count) await new Promise((resolve) => this.waiters.push(resolve));
    return this.sent.slice();
  }
}

const SESSION = {
  type: 'session',
  status: 'created',
  message: 'Sessão criada com sucesso.',
  expiration: '2026-12-09T04:16:43.123Z',
  session_uuid: 'A1B2C3D4-0000-4000-8000-000000000001',
  store_code: '00000000',
  terminal_number: 'AG000101',
};
const SID = SESSION.session_uuid;
const VERSION_QUERY = '{"route":"/version","type":"version","category":"service_exe"}';
const VERSION_REPLY = { type: 'version', category: 'service_exe', version: '1.0.0.0' };
const REFUSED = { type: 'result', status: 'unauthorized', message: 'Transação TEF não realizada.' };

async function connected() {
  const tef = new CorvaneTef('wss://localhost:8443/', { WebSocket: FakeWebSocket });
  const opening = tef.connect();
  const ws = FakeWebSocket.last;
  ws.open();
  await opening;
  return { tef, ws };
}

async function inSession() {
  const { tef, ws } = await connected();
  const started = tef.startSession('token');
  await ws.sentTexts(1);
  ws.deliver(SESSION);
  await started;
  ws.sent.length = 0;
  return { tef, ws };
}

// Records every event of the given names, in order, as [name, detail].
function record(tef, names) {
  const events = [];
  for (const name of names) tef.on(name, (detail) => events.push([name, detail]));
  return events;
}

test('requests are sent as the service expects them and their replies resolve them', async () => {
  const cases = [
    {
      name: 'session start',
      call: (tef) => tef.startSession('aaa.bbb.ccc'),
      fresh: true,
      sends: ['{"route":"/session/start","type":"session","token":"aaa.bbb.ccc"}'],
      replies: [SESSION],
      resolves: {
        status: 'created',
        message: 'Sessão criada com sucesso.',
        expiration: '2026-12-09T04:16:43.123Z',
        sessionUuid: SID,
        storeCode: '00000000',
        terminalNumber: 'AG000101',
      },
    },
    {
      name: 'session finish',
      call: (tef) => tef.finishSession(),
      sends: [`{"route":"/session/finish","type":"session","session_uuid":"${SID}"}`],
      replies: [{ type: 'session', status: 'finished', message: 'Sessão finalizada com sucesso.' }],
      resolves: { status: 'finished', message: 'Sessão finalizada com sucesso.' },
    },
    {
      name: 'library version',
      call: (tef) => tef.version('clisitef_dll'),
      sends: ['{"route":"/version","type":"version","category":"clisitef_dll"}'],
      replies: [{ type: 'version', category: 'clisitef_dll', version: '1.0.12.345' }],
      resolves: '1.0.12.345',
    },
    {
      name: 'initialize',
      call: (tef) => tef.initialize(),
      sends: [`{"route":"/initialize","type":"initialize","session_uuid":"${SID}"}`],
      replies: [{ type: 'initialize', message: 'Inicializado com sucesso.' }],
      resolves: 'Inicializado com sucesso.',
    },
    {
      name: 'pinpad status',
      call: (tef) => tef.pinpadStatus(),
      sends: [`{"route":"/pinpad/status","type":"status","session_uuid":"${SID}"}`, VERSION_QUERY],
      replies: [
        { type: 'status', status: 'connected', message: 'PinPad conectado' },
        VERSION_REPLY,
      ],
      resolves: { status: 'connected', message: 'PinPad conectado' },
    },
    {
      name: 'pinpad status left unanswered while an operation runs',
      call: (tef) => tef.pinpadStatus(),
      sends: [`{"route":"/pinpad/status","type":"status","session_uuid":"${SID}"}`, VERSION_QUERY],
      replies: [VERSION_REPLY],
      resolves: null,
    },
    {
      name: 'print of bytes',
      call: (tef) => tef.print(new TextEncoder().encode('%PDF-1.4\n')),
      sends: ['{"route":"/print","type":"print","data":"JVBERi0xLjQK","file_type":"pdf"}', VERSION_QUERY],
      replies: [VERSION_REPLY],
      resolves: undefined,
    },
    {
      name: 'payment with a number amount',
      call: (tef) => tef.pay({ value: 12.5, payerName: 'Maria', installments: 3 }),
      sends: [
        `{"route":"/transaction","type":"transaction","session_uuid":"${SID}","operation":0,` +
          '"payer_name":"Maria","transaction_value":"12,50","number_of_installments":3}',
      ],
      replies: [REFUSED],
      resolves: (value) => assert.equal(value.status, 'unauthorized'),
    },
    {
      name: 'payment with a text amount, a sale and a function code',
      call: (tef) => tef.pay({ value: '1.234,5', saleId: 77, operation: 3 }),
      sends: [
        `{"route":"/transaction","type":"transaction","session_uuid":"${SID}","operation":3,` +
          '"payer_name":"","sale_id":77,"transaction_value":"1.234,5"}',
      ],
      replies: [REFUSED],
      resolves: (value) => assert.equal(value.approved, false),
    },
    {
      name: 'cancellation of an earlier payment',
      call: (tef) =>
        tef.cancelPayment({ nsu: '000123', date: new Date(2024, 2, 5, 14, 7, 9), value: 100 }),
      sends: [
        `{"route":"/transaction","type":"cancellation","session_uuid":"${SID}","operation":200,` +
          '"cancellation_nsu":"000123","transaction_date":"2024-03-05 14:07:09",' +
          '"transaction_value":"100,00"}',
      ],
      replies: [REFUSED],
      resolves: (value) => assert.equal(value.status, 'unauthorized'),
    },
    {
      name: 'reprint',
      call: (tef) => tef.reprint({ operation: 114 }),
      sends: [`{"route":"/transaction","type":"reprint","session_uuid":"${SID}","operation":114}`],
      replies: [REFUSED],
      resolves: (value) => assert.equal(value.message, 'Transação TEF não realizada.'),
    },
    {
      name: 'status of a sale whose operation runs, nothing ended yet',
      call: (tef) => tef.transactionStatus(),
      sends: [`{"route":"/transaction/status","type":"status","session_uuid":"${SID}"}`],
      replies: [{ type: 'transaction_status', sale_id: 16, running: true, results: [] }],
      resolves: { saleId: 16, running: true, results: [] },
    },
  ];
  for (const c of cases) {
    const { tef, ws } = c.fresh ? await connected() : await inSession();
    const unsolicited = record(tef, ['unsolicited']);
    const pending = c.call(tef);
    assert.deepEqual(await ws.sentTexts(c.sends.length), c.sends, c.name);
    for (const reply of c.replies) ws.deliver(reply);
    const value = await pending;
    if (typeof c.resolves === 'function') c.resolves(value);
    else assert.deepEqual(value, c.resolves, c.name);
    assert.deepEqual(unsolicited, [], c.name);
    assert.equal(ws.sent.length, c.sends.length, `${c.name}: nothing else sent`);
  }
});

test('an error reply rejects its request with the service text and the next request goes on', async () => {
  const cases = [
    { call: (tef) => tef.initialize(), sent: 1, message: 'Erro ao conectar com servidor TEF: x' },
    { call: (tef) => tef.version('x'), sent: 1, message: 'Categoria inválida.' },
    { call: (tef) => tef.pinpadStatus(), sent: 2, message: 'Erro ao verificar pinpad: y' },
    { call: (tef) => tef.print('JVBERg=='), sent: 2, message: 'Impressora não definida.' },
    { call: (tef) => tef.pay({ value: 0 }), sent: 1, message: 'Valor inválido' },
    { call: (tef) => tef.transactionStatus(), sent: 1, message: 'Campo type diferente de status.' },
  ];
  for (const c of cases) {
    const { tef, ws } = await inSession();
    const errors = record(tef, ['service-error']);
    const failing = c.call(tef);
    const next = tef.version();
    await ws.sentTexts(c.sent);
    ws.deliver({ type: 'error', message: c.message });
    if (c.sent === 2) ws.deliver(VERSION_REPLY); // the answer to the query that follows it
    await assert.rejects(failing, (error) => {
      assert.ok(error instanceof CorvaneTefError);
      assert.equal(error.message, c.message);
      assert.deepEqual(error.reply, { type: 'error', message: c.message });
      return true;
    });
    assert.deepEqual(await ws.sentTexts(c.sent + 1), [...ws.sent.slice(0, c.sent), VERSION_QUERY]);
    ws.deliver(VERSION_REPLY);
    assert.equal(await next, '1.0.0.0', c.message);
    assert.deepEqual(errors.map(([, detail]) => detail.message), [c.message]);
  }
});

test('a lost or expired session forgets its identifier', async () => {
  for (const text of ['Sessão inválida.', 'Sessão expirada.']) {
    const { tef, ws } = await inSession();
    const failing = tef.initialize();
    await ws.sentTexts(1);
    ws.deliver({ type: 'error', message: text });
    await assert.rejects(failing, { message: text });
    assert.equal(tef.sessionUuid, null, text);
  }
});

test('prompts are answered with the messages the dialogue waits for', async () => {
  const menu = {
    type: 'menu', title: 'Forma de pagamento', options: ['1:Credito', '2:Debito', '3:Pix'],
    can_cancel: false, back_menu: false,
  };
  const collect = {
    type: 'collect', title: 'Numero de parcelas', minimum_size: 1, maximum_size: 2,
    field_type: 505, field_operation: 'string', can_cancel: false, back_menu: true, typed: false,
  };
  const question = { type: 'question', message: 'Confirma?', options: ['Sim', 'Não'], can_cancel: false };
  const confirmation = { type: 'confirmation', message: 'Cancelada', options: [], can_cancel: false };
  const tail = `,"session_uuid":"${SID}"}`;
  const answer = (type, rest) => `{"route":"/transaction","type":"${type}"${rest}`;
  const cases = [
    { prompt: menu, answer: (p) => p.choose('2:Debito'), sends: answer('menu', ',"response":"2:Debito"') },
    { prompt: menu, answer: (p) => p.back(), sends: answer('menu', ',"response":"","back_menu":true') },
    { prompt: menu, answer: (p) => p.abort(), sends: answer('menu', ',"response":"","back_menu":false') },
    { prompt: collect, answer: (p) => p.submit('3'), sends: answer('collect', ',"typed":true,"response":"3"') },
    { prompt: collect, answer: (p) => p.back(), sends: answer('collect', ',"typed":false,"back_menu":true') },
    { prompt: collect, answer: (p) => p.abort(), sends: answer('collect', ',"typed":false,"back_menu":false') },
    { prompt: question, answer: (p) => p.answer('Não'), sends: answer('question', ',"response":"Não"') },
    { prompt: confirmation, answer: (p) => p.acknowledge(), sends: answer('confirmation', '') },
  ];
  for (const c of cases) {
    const { tef, ws } = await inSession();
    const prompts = record(tef, ['prompt']);
    const payment = tef.pay({ value: 1 });
    await ws.sentTexts(1);
    ws.deliver(c.prompt);
    assert.equal(prompts.length, 1, c.sends);
    const prompt = prompts[0][1];
    assert.equal(prompt.kind, c.prompt.type);
    c.answer(prompt);
    assert.deepEqual(ws.sent.slice(1), [c.sends + tail]);
    assert.throws(() => c.answer(prompt), CorvaneTefError, 'a prompt is answered once');
    ws.deliver(REFUSED);
    await payment;
  }
});

test('a prompt describes what the service asked and refuses answers of another kind', async () => {
  const { tef, ws } = await inSession();
  const prompts = record(tef, ['prompt']);
  tef.pay({ value: 1 });
  await ws.sentTexts(1);
  ws.deliver({
    type: 'collect', title: 'Numero de parcelas', minimum_size: 1, maximum_size: 2,
    field_type: 505, field_operation: 'string', can_cancel: false, back_menu: false, typed: true,
  });
  const prompt = prompts[0][1];
  assert.deepEqual(
    {
      title: prompt.title, minimumSize: prompt.minimumSize, maximumSize: prompt.maximumSize,
      fieldType: prompt.fieldType, fieldOperation: prompt.fieldOperation,
      backMenu: prompt.backMenu, typed: prompt.typed, answered: prompt.answered,
    },
    {
      title: 'Numero de parcelas', minimumSize: 1, maximumSize: 2, fieldType: 505,
      fieldOperation: 'string', backMenu: false, typed: true, answered: false,
    },
  );
  for (const wrong of [(p) => p.choose('1'), (p) => p.answer('Sim'), (p) => p.acknowledge()]) {
    assert.throws(() => wrong(prompt), CorvaneTefError);
  }
  assert.equal(prompt.answered, false);
  assert.equal(ws.sent.length, 1);
});

test('cancel is sent only while the service allows it', async () => {
  const { tef, ws } = await inSession();
  const changes = record(tef, ['can-cancel']);
  const payment = tef.pay({ value: 1 });
  await ws.sentTexts(1);
  assert.equal(tef.busy, true);
  assert.equal(tef.cancel(), false);
  ws.deliver({ type: 'message', message: 'Insira ou passe o cartao', options: [], can_cancel: false });
  ws.deliver({ type: 'can_cancel', can_cancel: true });
  assert.equal(tef.canCancel, true);
  assert.equal(tef.cancel(), true);
  assert.deepEqual(ws.sent.slice(1), [
    `{"route":"/transaction/cancel","type":"cancellation","session_uuid":"${SID}"}`,
  ]);
  ws.deliver({ type: 'result', status: 'canceled', message: 'Transação TEF não realizada.' });
  assert.equal((await payment).status, 'canceled');
  assert.equal(tef.canCancel, false);
  assert.equal(tef.busy, false);
  assert.equal(tef.cancel(), false);
  assert.deepEqual(changes.map(([, d]) => d.canCancel), [true, false]);
});

test('dialogue notices become events; receipts before the result are kept in the result', async () => {
  const { tef, ws } = await inSession();
  const events = record(tef, ['operator-message', 'qrcode', 'receipt', 'result', 'unsolicited']);
  const payment = tef.pay({ value: 12.5, payerName: 'Ana' });
  await ws.sentTexts(1);
  ws.deliver({ type: 'message', message: 'Gerando QR Code Pix', options: [], can_cancel: false });
  ws.deliver({ type: 'qrcode', data: '000201010212' });
  ws.deliver({ type: 'receipt', copy_number: 1, data: ['LOJA', 'VIA CLIENTE'] });
  ws.deliver({ type: 'receipt', copy_number: 2, data: ['LOJA', 'VIA ESTABELECIMENTO'] });
  const resultText =
    '{"type":"result","status":"approved","message":"Transa\\u00E7\\u00E3o TEF conclu\\u00EDda ' +
    'com sucesso.","transaction_data":[{"sale_id":7,"operation":"pix","operator":"REDE",' +
    '"payer_name":"Ana","transaction_value":12.5,"receipt":[{"copy_number":1,"data":["LOJA"]}],' +
    '"payment_id":4711,"company_id":3}]}';
  ws.deliver(resultText);
  const result = await payment;
  const receipts = [
    { copyNumber: 1, lines: ['LOJA', 'VIA CLIENTE'] },
    { copyNumber: 2, lines: ['LOJA', 'VIA ESTABELECIMENTO'] },
  ];
  assert.deepEqual(result, {
    status: 'approved',
    message: 'Transação TEF concluída com sucesso.',
    approved: true,
    entries: [
      {
        sale_id: 7, operation: 'pix', operator: 'REDE', payer_name: 'Ana', transaction_value: 12.5,
        receipt: [{ copy_number: 1, data: ['LOJA'] }], payment_id: 4711, company_id: 3,
        cancellation: false,
      },
    ],
    paymentId: 4711,
    receipts,
    callbackError: null,
    followUp: false,
    raw: resultText,
  });
  assert.deepEqual(events, [
    ['operator-message', { message: 'Gerando QR Code Pix' }],
    ['qrcode', { data: '000201010212' }],
    ['receipt', receipts[0]],
    ['receipt', receipts[1]],
    ['result', result],
  ]);
});

test('a cancellation entry names its operation twice and is read as a cancellation', async () => {
  const { tef, ws } = await inSession();
  const payment = tef.cancelPayment({ nsu: '1', date: '2024-03-05', value: 10 });
  await ws.sentTexts(1);
  ws.deliver(
    '{"type":"result","status":"approved","message":"ok","transaction_data":[{"sale_id":1,' +
      '"operation":"cancellation","operator":"REDE A","operation":"debit",' +
      '"card_number":"507860******4321","operator":"REDE B","receipt":[]},' +
      '{"sale_id":1,"operation":"credit","operator":"REDE C","receipt":[]}]}',
  );
  const { entries, paymentId } = await payment;
  assert.deepEqual(entries, [
    { sale_id: 1, operation: 'debit', operator: 'REDE B', card_number: '507860******4321',
      receipt: [], cancellation: true },
    { sale_id: 1, operation: 'credit', operator: 'REDE C', receipt: [], cancellation: false },
  ]);
  assert.equal(paymentId, null);
});

test('a failed post to the sales back end is kept with the result that follows it', async () => {
  const { tef, ws } = await inSession();
  const errors = record(tef, ['service-error']);
  const payment = tef.pay({ value: 5 });
  await ws.sentTexts(1);
  const text = 'Erro ao registrar transação: Request Error Connection refused';
  ws.deliver({ type: 'error', message: text });
  ws.deliver({ type: 'result', status: 'approved', message: 'ok', transaction_data: [] });
  const result = await payment;
  assert.equal(result.approved, true);
  assert.equal(result.callbackError, text);
  assert.deepEqual(errors.map(([, d]) => d.message), [text]);
});

test('the second result of a refused operation is a follow-up, not the next operation\'s', async () => {
  const { tef, ws } = await inSession();
  const results = record(tef, ['result']);
  const first = tef.pay({ value: 1 });
  await ws.sentTexts(1);
  ws.deliver(REFUSED);
  assert.equal((await first).status, 'unauthorized');

  const second = tef.pay({ value: 2 });
  // The next operation first asks for the version, so that a late second result shows up
  // before the version and cannot be taken for the answer to the new payment.
  assert.deepEqual((await ws.sentTexts(2)).slice(1), [VERSION_QUERY]);
  ws.deliver({ type: 'result', status: 'canceled', message: 'Transação TEF não realizada.' });
  ws.deliver(VERSION_REPLY);
  const sent = await ws.sentTexts(3);
  assert.match(sent[2], /"type":"transaction".*"transaction_value":"2,00"/);
  assert.deepEqual(
    results.map(([, r]) => [r.status, r.followUp]),
    [['unauthorized', false], ['canceled', true]],
  );
  ws.deliver({ type: 'result', status: 'approved', message: 'ok', transaction_data: [] });
  assert.equal((await second).status, 'approved');

  // After an approved result no version query comes first.
  const third = tef.reprint();
  assert.match((await ws.sentTexts(4))[3], /"type":"reprint"/);
  ws.deliver(REFUSED);
  await third;
});

test('messages that answer no request are reported as unsolicited', async () => {
  const { tef, ws } = await inSession();
  const events = record(tef, ['unsolicited', 'receive', 'prompt', 'result']);
  ws.deliver({ type: 'status', status: 'connected', message: 'PinPad conectado' });
  ws.deliver('not json');
  ws.deliver('[1,2]');
  ws.deliver({ type: 'menu', title: 'T', options: ['1:A'], can_cancel: false, back_menu: false });
  ws.deliver(REFUSED);
  assert.deepEqual(
    events.map(([name, d]) => [name, name === 'prompt' ? d.kind : d.message?.type ?? d.text ?? d.status]),
    [
      ['receive', 'status'], ['unsolicited', 'status'],
      ['receive', 'not json'], ['unsolicited', 'not json'],
      ['receive', '[1,2]'], ['unsolicited', '[1,2]'],
      ['receive', 'menu'], ['prompt', 'menu'],
      ['receive', 'result'], ['result', 'unauthorized'],
    ],
  );
});

test('requests wait for the one before and reject when the connection closes', async () => {
  const { tef, ws } = await inSession();
  const first = tef.initialize();
  const second = tef.version();
  await ws.sentTexts(1);
  assert.equal(ws.sent.length, 1, 'the second request waits for the first answer');
  ws.close();
  await assert.rejects(first, { message: 'The connection to the service was closed.' });
  await assert.rejects(second, { message: 'Not connected to the service.' });
  assert.equal(tef.connected, false);
});

test('a connection that never opens rejects connect', async () => {
  const tef = new CorvaneTef('wss://localhost:1/', { WebSocket: FakeWebSocket });
  const opening = tef.connect();
  FakeWebSocket.last.close();
  await assert.rejects(opening, CorvaneTefError);
});

test('an attempt that errs, or does not open in time, rejects connect and can be made again', async () => {
  // A WebSocket that reports an error and never closes, as some implementations do.
  const erring = new CorvaneTef('wss://localhost:1/', { WebSocket: FakeWebSocket });
  const failed = erring.connect();
  FakeWebSocket.last.dispatchEvent(new Event('error'));
  await assert.rejects(failed, CorvaneTefError);

  // One that never answers: rejected after the time-out, and the attempt closed.
  const silent = new CorvaneTef('wss://localhost:1/', {
    WebSocket: FakeWebSocket,
    connectTimeoutMs: 20,
  });
  const waiting = silent.connect();
  const attempt = FakeWebSocket.last;
  await assert.rejects(waiting, { message: /no answer in 20 ms/ });
  assert.equal(attempt.readyState, 3);
  const again = silent.connect();
  FakeWebSocket.last.open();
  await again;
  assert.equal(silent.connected, true);
});

test('a second payment while one runs is refused at once, never queued', async () => {
  const { tef, ws } = await inSession();
  const first = tef.pay({ value: 12.5 });
  await ws.sentTexts(1);
  for (const second of [
    () => tef.pay({ value: 12.5 }),
    () => tef.cancelPayment({ nsu: '000001', date: '2026-12-01', value: 12.5 }),
    () => tef.reprint(),
  ]) {
    await assert.rejects(second(), { name: 'CorvaneTefError', message: 'Operação TEF em andamento.' });
  }
  // A request that moves no money still waits its turn.
  const version = tef.version();
  ws.deliver({ type: 'result', status: 'approved', message: 'ok', transaction_data: [] });
  assert.equal((await first).status, 'approved');
  await ws.sentTexts(2);
  ws.deliver(VERSION_REPLY);
  await version;
  assert.equal(ws.sent.filter((text) => text.includes('"/transaction"')).length, 1);

  // Once it has settled, the next payment goes.
  const next = tef.pay({ value: 1 });
  assert.match((await ws.sentTexts(3))[2], /"type":"transaction"/);
  ws.deliver(REFUSED);
  await next;
});

test('the status of a sale gives its results as the operations themselves resolved them', async () => {
  const { tef, ws } = await inSession();
  const events = record(tef, ['result', 'unsolicited']);
  // A cancellation names `operation` twice; braces and quotes inside texts are no object's end.
  const cancellation =
    '{"type":"result","status":"approved","message":"Transa\\u00E7\\u00E3o {\\"ok\\"}",' +
    '"transaction_data":[{"sale_id":15,"operation":"cancellation","operator":"REDE",' +
    '"operation":"credit","nsu_code":"000002","receipt":[{"copy_number":1,"data":["} ]"]}],' +
    '"payment_id":4712,"company_id":3}]}';
  const refused = JSON.stringify(REFUSED);
  const payment =
    '{"type":"result","status":"approved","message":"ok","transaction_data":[{"sale_id":15,' +
    '"operation":"credit","nsu_code":"000001","transaction_value":12.5,"payment_id":4711}]}';
  const status = tef.transactionStatus();
  await ws.sentTexts(1);
  ws.deliver(
    '{"type":"transaction_status","sale_id":15,"running":false,' +
      `"results":[ ${cancellation},${payment} ,\n${refused}]}`,
  );
  const { saleId, running, results } = await status;
  assert.equal(saleId, 15);
  assert.equal(running, false);
  assert.deepEqual(
    results.map((result) => result.raw),
    [cancellation, payment, refused],
  );
  assert.deepEqual(results[0], {
    status: 'approved',
    message: 'Transação {"ok"}',
    approved: true,
    entries: [
      {
        sale_id: 15, operation: 'credit', operator: 'REDE', nsu_code: '000002',
        receipt: [{ copy_number: 1, data: ['} ]'] }], payment_id: 4712, company_id: 3,
        cancellation: true,
      },
    ],
    paymentId: 4712,
    receipts: [],
    callbackError: null,
    followUp: false,
    raw: cancellation,
  });
  assert.deepEqual(events, [], 'earlier results are no new result');

  // The same texts as the answers of the operations resolve the same results. The refused one in
  // the status opened no wait for a second result: the payment after it goes at once.
  const operations = [
    [() => tef.pay({ value: 12.5 }), payment, results[1]],
    [() => tef.cancelPayment({ nsu: '000001', date: '2026-12-13', value: 12.5 }), cancellation,
      results[0]],
    [() => tef.reprint(), refused, results[2]],
  ];
  for (const [start, text, fromStatus] of operations) {
    const sent = ws.sent.length;
    const operation = start();
    assert.match((await ws.sentTexts(sent + 1))[sent], /"route":"\/transaction"/);
    ws.deliver(text);
    assert.deepEqual(await operation, fromStatus);
  }
});
