// The reference client against the running service, as a page whose cashier clicks "pay" twice:
//   node --experimental-websocket double_click.mjs <port> <session token>
// The second click must be refused at once; the first payment goes through. Prints one line of
// JSON: { first: <status>, second: <error message or "accepted"> }. Exit 0 when it ran to the end.
import { CorvaneTef } from '../../../web/corvane-tef.js';

const [port, token] = process.argv.slice(2);
const tef = new CorvaneTef(`wss://127.0.0.1:${port}/`);
await tef.connect();
await tef.startSession(token);
const sale = { value: 12.5, payerName: 'Maria', installments: 1, operation: 3 };
const first = tef.pay(sale);
const second = await tef.pay(sale).then(
  () => 'accepted',
  (error) => error.message,
);
const result = await first;
// A version query answered means the service has ended the operation for this connection.
await tef.version();
console.log(JSON.stringify({ first: result.status, second }));
tef.close();
process.exit(0);
