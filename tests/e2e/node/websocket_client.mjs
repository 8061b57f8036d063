// Node's own WebSocket client (it writes header names in lower case) asks the service running on
// 127.0.0.1:<port> for its version and prints the answer. Exit 0 with the answer, 1 otherwise.
// Run with --experimental-websocket (Node 20) and NODE_TLS_REJECT_UNAUTHORIZED=0 (the test
// certificate is self-signed).
const port = process.argv[2];
const socket = new WebSocket(`wss://127.0.0.1:${port}/`);
const fail = (why) => {
  console.error(why);
  process.exit(1);
};
const timer = setTimeout(() => fail('no answer in 10 s'), 10000);
socket.onopen = () => {
  socket.send(JSON.stringify({route: '/version', type: 'version', category: 'service_exe'}));
};
socket.onmessage = (event) => {
  clearTimeout(timer);
  console.log(event.data);
  socket.close();
  process.exit(0);
};
socket.onerror = (event) => fail(`error: ${event.message ?? event.type}`);
