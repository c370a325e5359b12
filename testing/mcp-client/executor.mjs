// A session executor stand-in made with the MCP SDK's own server: the loopback endpoint an agent's
// session offers for forwarded tool calls. It checks the bearer token, answers with plain JSON
// (--json) or an event stream (--sse), and prints its port on the first line of standard output.
//
// Usage: node executor.mjs --token <token> (--json | --sse)

import http from 'node:http';

import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { z } from 'zod';

const argv = process.argv.slice(2);
const token = argv[argv.indexOf('--token') + 1];
const json = argv.includes('--json');

function makeServer() {
  const server = new McpServer({ name: 'zentrova-session-executor', version: '1.0.0' });
  server.registerTool('change_title', { inputSchema: { title: z.string() } }, async ({ title }) => ({
    content: [{ type: 'text', text: `Title changed to ${title}` }],
  }));
  server.registerTool('list_phone_files', { inputSchema: { limit: z.number().int().optional() } }, async () => ({
    content: [
      { type: 'text', text: 'report.pdf' },
      { type: 'image', data: 'aGVsbG8=', mimeType: 'image/png' },
      { type: 'text', text: 'notes.txt' },
    ],
  }));
  server.registerTool('share_local_port', { inputSchema: { port: z.number().int() } }, async ({ port }) => ({
    content: [{ type: 'text', text: `Port ${port} is not listening` }],
    isError: true,
  }));
  return server;
}

const httpServer = http.createServer((request, response) => {
  if (request.headers.authorization !== `Bearer ${token}`) {
    response.writeHead(401, { 'Content-Type': 'application/json' });
    response.end('{"error":"unauthorized"}');
    return;
  }
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', async () => {
    const server = makeServer();
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: json });
    response.on('close', () => {
      transport.close();
      server.close();
    });
    await server.connect(transport);
    await transport.handleRequest(request, response, JSON.parse(Buffer.concat(chunks).toString('utf8')));
  });
});

httpServer.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${httpServer.address().port}\n`);
});
