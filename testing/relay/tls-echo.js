'use strict';
// A TLS WebSocket echo server for the WebSocket client's tests:
//   node tls-echo.js <key.pem> <cert.pem>
// Prints "relay listening on 127.0.0.1:<port>"; echoes every message; offers permessage-deflate.

const fs = require('fs');
const https = require('https');
const { WebSocketServer } = require('ws');

const [keyFile, certFile] = process.argv.slice(2);
const server = https.createServer({ key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) });
const wss = new WebSocketServer({ server, perMessageDeflate: { threshold: 0 } });
wss.on('connection', (ws) => {
  ws.on('message', (message, isBinary) => ws.send(message, { binary: isBinary }));
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`relay listening on 127.0.0.1:${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
