// The real MCP SDK client, driven by the MCP server tests. It connects over Streamable HTTP (with the
// endpoint token and the session headers) or over the unix socket (one message per line, framed with
// the SDK's stdio helpers), runs the steps it is given and prints one JSON line per step.
//
// Usage: node client.mjs --http <url> --token <token> [--header Name=value ...] --steps '<json array>'
//        node client.mjs --socket <path> --steps '<json array>'
// Steps: {"op":"ping"}, {"op":"listTools"}, {"op":"call","name":...,"arguments":{...}}.
// The first line says how the connection went: {"connected":true,"protocolVersion":...,"serverInfo":...}
// or {"connected":false,"error":...,"code":...}.

import net from 'node:net';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { ReadBuffer, serializeMessage } from '@modelcontextprotocol/sdk/shared/stdio.js';

class LineSocketTransport {
  constructor(path) {
    this.path = path;
    this.buffer = new ReadBuffer();
  }

  async start() {
    await new Promise((resolve, reject) => {
      this.socket = net.createConnection(this.path, resolve);
      this.socket.once('error', reject);
    });
    this.socket.on('data', (chunk) => {
      this.buffer.append(chunk);
      for (;;) {
        let message;
        try {
          message = this.buffer.readMessage();
        } catch (error) {
          this.onerror?.(error);
          continue;
        }
        if (message === null) break;
        this.onmessage?.(message);
      }
    });
    this.socket.on('close', () => this.onclose?.());
    this.socket.on('error', (error) => this.onerror?.(error));
  }

  async send(message) {
    await new Promise((resolve, reject) => this.socket.write(serializeMessage(message), (e) => (e ? reject(e) : resolve())));
  }

  async close() {
    this.socket?.end();
  }
}

function parseArguments(argv) {
  const options = { headers: {}, steps: [] };
  for (let i = 0; i < argv.length; i += 1) {
    const flag = argv[i];
    const value = argv[i + 1];
    i += 1;
    if (flag === '--http') options.http = value;
    else if (flag === '--socket') options.socket = value;
    else if (flag === '--token') options.token = value;
    else if (flag === '--steps') options.steps = JSON.parse(value);
    else if (flag === '--header') {
      const at = value.indexOf('=');
      options.headers[value.slice(0, at)] = value.slice(at + 1);
    } else i -= 1;
  }
  return options;
}

function print(value) {
  process.stdout.write(`${JSON.stringify(value)}\n`);
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  let transport;
  if (options.http) {
    const headers = { ...options.headers };
    if (options.token !== undefined) headers.Authorization = `Bearer ${options.token}`;
    transport = new StreamableHTTPClientTransport(new URL(options.http), { requestInit: { headers } });
  } else {
    transport = new LineSocketTransport(options.socket);
  }
  const client = new Client({ name: 'zentrova-tests', version: '1.0.0' });
  try {
    await client.connect(transport);
  } catch (error) {
    print({ connected: false, error: String(error.message), code: error.code ?? null });
    return;
  }
  print({ connected: true, protocolVersion: transport.protocolVersion ?? null, serverInfo: client.getServerVersion() });
  for (const step of options.steps) {
    try {
      if (step.op === 'ping') print({ op: 'ping', result: await client.ping() });
      else if (step.op === 'listTools') print({ op: 'listTools', result: await client.listTools() });
      else if (step.op === 'call') {
        print({ op: 'call', result: await client.callTool({ name: step.name, arguments: step.arguments ?? {} }) });
      } else print({ op: step.op, error: 'unknown step' });
    } catch (error) {
      print({ op: step.op, error: String(error.message), code: error.code ?? null });
    }
  }
  await client.close();
}

main().then(
  () => process.exit(0),
  (error) => {
    print({ fatal: String(error && error.stack ? error.stack : error) });
    process.exit(1);
  },
);
