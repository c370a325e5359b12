'use strict';
// The realtime channel of the relay stand-in on a plain HTTP server, for the realtime tests:
//   node server.js [--port N] [--host 127.0.0.1]
// Prints "relay listening on <host>:<port>" once it accepts connections.

const http = require('http');
const { attachRealtime } = require('./realtime');

const options = { port: 0, host: '127.0.0.1' };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 1) {
  if (argv[i] === '--port') options.port = Number(argv[++i]);
  else if (argv[i] === '--host') options.host = argv[++i];
}

let realtime = null;
const server = http.createServer((req, res) => {
  if (realtime && realtime.handleControl(req, res)) return;
  res.writeHead(404);
  res.end();
});
realtime = attachRealtime(server);
server.listen(options.port, options.host, () => {
  const address = server.address();
  process.stdout.write(`relay listening on ${address.address}:${address.port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
process.on('SIGTERM', () => process.exit(0));
