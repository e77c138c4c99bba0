// varnolt-mcp driven by the official MCP TypeScript SDK's stdio client, as desktop AI clients do.
// Usage: node official-client.test.mjs <path of varnolt-mcp>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const program = process.argv[2];
if (!program || !existsSync(program)) {
  console.error('usage: node official-client.test.mjs <path of varnolt-mcp>');
  process.exit(2);
}
if (!existsSync(join(here, 'node_modules', '@modelcontextprotocol', 'sdk'))) {
  console.log('skipped: the MCP client is not installed (scripts/deps.sh runs npm ci)');
  process.exit(77);
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
const { McpError } = await import('@modelcontextprotocol/sdk/types.js');

const toolNames = [
  'list_companies', 'get_company', 'list_accounts', 'list_templates', 'list_vouchers',
  'get_account_balances', 'list_inbox', 'read_attachment', 'create_voucher_draft',
  'delete_voucher_draft', 'find_files', 'add_attachment',
];

// Starts varnolt-mcp on a data root of its own and connects the client to it.
async function connect(folder) {
  const transport = new StdioClientTransport({
    command: program,
    args: [],
    env: {
      HOME: join(folder, 'home'),
      VARNOLT_DATA_DIRECTORY: join(folder, 'data'),
      XDG_RUNTIME_DIR: join(folder, 'runtime'),
      ...(process.env.ASAN_OPTIONS ? { ASAN_OPTIONS: process.env.ASAN_OPTIONS } : {}),
      ...(process.env.UBSAN_OPTIONS ? { UBSAN_OPTIONS: process.env.UBSAN_OPTIONS } : {}),
    },
    stderr: 'pipe',
  });
  let errors = '';
  transport.stderr?.on('data', (chunk) => { errors += chunk; });
  const client = new Client({ name: 'varnolt-e2e', version: '1.0.0' });
  await client.connect(transport);
  return { client, errors: () => errors };
}

function withFolder(body) {
  return async () => {
    const folder = mkdtempSync(join(tmpdir(), 'varnolt-e2e-'));
    try {
      await body(folder);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  };
}

test('initializes, lists the twelve tools and answers tool calls', withFolder(async (folder) => {
  const { client, errors } = await connect(folder);
  try {
    assert.equal(client.getServerVersion()?.name, 'varnolt');
    assert.match(client.getServerVersion()?.version ?? '', /^(dev|\d+\.\d+\.\d+)$/);
    assert.ok(client.getInstructions()?.startsWith('Varnolt är ett bokföringsprogram'));
    assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), toolNames);
    for (const tool of tools) {
      assert.equal(tool.inputSchema.type, 'object');
      assert.ok('company_id' in tool.inputSchema.properties, tool.name);
    }
    assert.deepEqual(tools.find((tool) => tool.name === 'create_voucher_draft').inputSchema.required,
      ['date', 'text', 'counterparty']);

    await client.ping();

    // AI access is off in a new data root: the call is answered, as an error result.
    const refused = await client.callTool({ name: 'get_company', arguments: {} });
    assert.equal(refused.isError, true);
    assert.deepEqual(refused.content, [{
      type: 'text',
      text: 'AI-program på datorn är avstängda i Varnolt. Slå på dem under Inställningar → Anslutningar.',
    }]);

    // A tool that does not exist fails as a JSON-RPC error.
    await assert.rejects(client.callTool({ name: 'post_voucher', arguments: {} }), (error) => {
      assert.ok(error instanceof McpError);
      assert.equal(error.code, -32602);
      assert.match(error.message, /Unknown tool: post_voucher/);
      return true;
    });
  } finally {
    await client.close();
  }
  assert.equal(errors(), '');
}));

test('with AI access switched on, a tool call gets past the switch to the company choice',
  withFolder(async (folder) => {
    // The switch is a marker file in the company library.
    mkdirSync(join(folder, 'data', 'Företag'), { recursive: true });
    writeFileSync(join(folder, 'data', 'Företag', 'ai-åtkomst.txt'), '');
    const { client } = await connect(folder);
    try {
      const answer = await client.callTool({ name: 'list_accounts', arguments: { query: '19' } });
      assert.equal(answer.isError, true);
      assert.equal(answer.content[0].text, 'Det finns inget företag i Varnolt än.');
    } finally {
      await client.close();
    }
  }));
