// The Node.js peer of the load benchmark: an https server with the ws WebSocket server, on the
// service's own certificate, answering the version request with a reply of the same shape.
// Usage: node peer.mjs <certificate folder> <port>; prints "listening <port>" once it listens.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join } from 'node:path';
import { WebSocketServer } from 'ws';

const [folder, port] = process.argv.slice(2);
const server = createServer({
  cert: readFileSync(join(folder, 'server_cert.pem')),
  key: readFileSync(join(folder, 'server_key.pem')),
  minVersion: 'TLSv1.2',
  maxVersion: 'TLSv1.2',
});
const sockets = new WebSocketServer({ server, perMessageDeflate: false });
sockets.on('connection', (socket) => {
  socket.on('message', (data) => {
    const request = JSON.parse(data.toString());
    socket.send(JSON.stringify(
        { type: 'version', category: request.category, version: '1.0.0.0' }));
  });
});
server.listen(Number(port), '127.0.0.1', () => {
  console.log(`listening ${server.address().port}`);
});
