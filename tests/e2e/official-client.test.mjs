// varnolt-mcp driven by the official MCP TypeScript SDK's stdio client, as desktop AI clients do.
// Usage: node official-client.test.mjs <path of varnolt-mcp> <path of varnolt_e2e_company>
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const program = process.argv[2];
const companyFixture = process.argv[3];
if (!program || !existsSync(program) || !companyFixture || !existsSync(companyFixture)) {
  console.error('usage: node official-client.test.mjs <path of varnolt-mcp> <path of varnolt_e2e_company>');
  process.exit(2);
}
if (!existsSync(join(here, 'node_modules', '@modelcontextprotocol', 'sdk'))) {
  console.log('skipped: the MCP client is not installed (scripts/deps.sh runs npm ci)');
  process.exit(77);
}
const { Client } = await import('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js');
const {
  McpError, SUPPORTED_PROTOCOL_VERSIONS, CallToolResultSchema, ListToolsResultSchema,
} = await import('@modelcontextprotocol/sdk/types.js');

// The revisions varnolt-mcp speaks, newest first: each is one the client knows too.
const spokenRevisions = ['2025-11-25', '2025-06-18', '2025-03-26', '2024-11-05'];

// The client's own transport, asking for another revision than the client's newest. The client
// reads the answer to initialize with its schema and hands the revision it got to the transport.
class RevisionTransport extends StdioClientTransport {
  constructor(options, revision) {
    super(options);
    this.revision = revision;
    this.answeredRevision = undefined;
  }

  async send(message) {
    if (message.method === 'initialize') {
      message = { ...message, params: { ...message.params, protocolVersion: this.revision } };
    }
    return super.send(message);
  }

  setProtocolVersion(version) {
    this.answeredRevision = version;
  }
}

const toolNames = [
  'list_companies', 'get_company', 'list_accounts', 'list_templates', 'list_vouchers',
  'get_account_balances', 'list_inbox', 'read_attachment', 'create_voucher_draft',
  'delete_voucher_draft', 'find_files', 'add_attachment',
];

// Starts varnolt-mcp on a data root of its own and connects the client to it, asking for
// `revision` when one is given.
async function connect(folder, revision) {
  const options = {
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
  };
  const transport = revision ? new RevisionTransport(options, revision) : new StdioClientTransport(options);
  let errors = '';
  transport.stderr?.on('data', (chunk) => { errors += chunk; });
  const client = new Client({ name: 'varnolt-e2e', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport, errors: () => errors };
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

// A one-page PDF showing one line of text.
function receiptPdf(line) {
  const stream = `BT /F1 12 Tf 50 780 Td (${line}) Tj ET\n`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R ' +
      '/Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${stream.length} >>\nstream\n${stream}endstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let pdf = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((object, i) => {
    offsets.push(pdf.length);
    pdf += `${i + 1} 0 obj\n${object}\nendobj\n`;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, 'latin1');
}

// The JSON value of a tool's one text item; fails on an error result.
async function ask(client, name, args = {}) {
  const answer = await client.callTool({ name, arguments: args });
  assert.equal(answer.isError, false, `${name}: ${answer.content?.[0]?.text}`);
  return JSON.parse(answer.content[0].text);
}

test('an AI client reads the books, brings in a receipt and drafts a voucher',
  withFolder(async (folder) => {
    const companyId = execFileSync(companyFixture, [join(folder, 'data')], { encoding: 'utf8' }).trim();
    const downloads = join(folder, 'home', 'Downloads');
    mkdirSync(downloads, { recursive: true });
    writeFileSync(join(downloads, 'kvitto-pennor.pdf'), receiptPdf('Pennor 250,00 kr'));

    const { client, errors } = await connect(folder);
    try {
      assert.deepEqual(await ask(client, 'list_companies'), [{
        id: companyId, name: 'Exempel AB', organization_number: '556677-8899', open_in_app: true,
      }]);
      const company = await ask(client, 'get_company');
      assert.equal(company.legal_form, 'Aktiebolag');
      assert.deepEqual(company.fiscal_years.map((year) => [year.start, year.end, year.status]),
        [['2025-01-01', '2025-12-31', 'Öppet']]);
      const fiscalYearId = company.fiscal_years[0].id;
      assert.ok((await ask(client, 'list_accounts', { query: '1930' })).some((a) => a.name === 'Företagskonto'));
      const template = (await ask(client, 'list_templates')).find((t) => t.name === 'Kontorsmaterial 25 %');
      assert.equal(template.vat_percent, 25);

      // The receipt on this computer: found, then imported by its path.
      const found = await ask(client, 'find_files', { query: 'pennor', days: 100000 });
      assert.deepEqual(found.map((file) => file.name), ['kvitto-pennor.pdf']);
      const added = await ask(client, 'add_attachment', { path: found[0].path });
      assert.equal(added.already_imported, false);
      // The same bytes sent again, as Base64 under another name: stored once.
      const again = await ask(client, 'add_attachment', {
        content_base64: receiptPdf('Pennor 250,00 kr').toString('base64'), filename: 'igen.pdf',
      });
      assert.deepEqual(again, { id: added.id, filename: 'kvitto-pennor.pdf', already_imported: true });

      const inbox = await ask(client, 'list_inbox');
      assert.deepEqual(inbox.map((item) => item.id), [added.id]);
      const read = await client.callTool({ name: 'read_attachment', arguments: { attachment_id: added.id } });
      assert.equal(read.isError, false);
      assert.match(read.content[0].text, /^kvitto-pennor\.pdf, importerad \d{4}-\d{2}-\d{2}$/);
      assert.deepEqual(read.content[1], { type: 'text', text: 'Pennor 250,00 kr' });
      assert.equal(read.content[2].type, 'image');
      assert.equal(read.content[2].mimeType, 'image/jpeg');
      assert.equal(Buffer.from(read.content[2].data, 'base64').subarray(0, 2).toString('hex'), 'ffd8');

      const draft = await ask(client, 'create_voucher_draft', {
        date: '2025-03-10', text: 'Pennor', counterparty: 'Kontorsvaruhuset',
        template: template.id, amount: '250,00', attachment_ids: [added.id],
      });
      assert.equal(draft.reference, null);
      assert.equal(draft.status, 'draft');
      assert.deepEqual(draft.lines, [
        { account: 6110, amount: '200.00', note: '' },
        { account: 2641, amount: '50.00', note: '' },
        { account: 1930, amount: '-250.00', note: '' },
      ]);
      assert.deepEqual(draft.attachments, ['kvitto-pennor.pdf']);
      assert.deepEqual(await ask(client, 'list_inbox'), []);

      const listed = await ask(client, 'list_vouchers', { fiscal_year_id: fiscalYearId, status: 'draft' });
      assert.equal(listed.fiscal_year, '2025');
      assert.deepEqual(listed.vouchers.map((voucher) => voucher.id), [draft.id]);
      // Drafts move no balance.
      assert.deepEqual((await ask(client, 'get_account_balances')).accounts, []);

      const overflow = await client.callTool({ name: 'create_voucher_draft', arguments: {
        date: '2025-03-10', text: 'Stort', counterparty: 'X', template: template.id, amount: 1e30,
      } });
      assert.equal(overflow.isError, true);
      assert.equal(overflow.content[0].text, 'Beloppet är för stort.');

      assert.deepEqual(await ask(client, 'delete_voucher_draft', { voucher_id: draft.id.toLowerCase() }),
        { deleted: draft.id });
      assert.deepEqual((await ask(client, 'list_inbox')).map((item) => item.id), [added.id]);
      const gone = await client.callTool({ name: 'delete_voucher_draft', arguments: { voucher_id: draft.id } });
      assert.equal(gone.isError, true);
      assert.equal(gone.content[0].text, 'Hittade ingen verifikation med det id:t.');
    } catch (error) {
      error.message += `\nstandard error of varnolt-mcp:\n${errors()}`;
      throw error;
    } finally {
      await client.close();
    }
    assert.equal(errors(), '');
  }));

test('speaks every revision it answers with: each listed one as asked, any other as the newest',
  withFolder(async (folder) => {
    const data = join(folder, 'data');
    execFileSync(companyFixture, [data, '3'], { encoding: 'utf8' });
    const asked = [...spokenRevisions.map((revision) => [revision, revision]),
      // Known to the client but not spoken here, and one the client does not know.
      ['2024-10-07', spokenRevisions[0]], ['2026-07-28', spokenRevisions[0]]];
    let attachmentId;
    for (const [revision, expected] of asked) {
      const { client, transport, errors } = await connect(folder, revision);
      try {
        assert.equal(transport.answeredRevision, expected, revision);
        assert.ok(SUPPORTED_PROTOCOL_VERSIONS.includes(transport.answeredRevision));
        assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
        assert.ok(client.getInstructions()?.startsWith('Varnolt är ett bokföringsprogram'));

        const listed = ListToolsResultSchema.parse(await client.listTools());
        assert.deepEqual(listed.tools.map((tool) => tool.name), toolNames, revision);

        if (!attachmentId) {
          attachmentId = (await ask(client, 'add_attachment', {
            content_base64: receiptPdf('Kvitto 17').toString('base64'), filename: 'kvitto.pdf',
          })).id;
        }
        // Every result, the picture of a page included, as the client's own schema has it.
        const calls = [
          ['list_companies', {}], ['get_company', {}], ['list_accounts', { query: '19' }],
          ['list_templates', {}], ['list_vouchers', { limit: 2 }], ['get_account_balances', {}],
          ['list_inbox', {}], ['read_attachment', { attachment_id: attachmentId }],
          ['find_files', {}], ['delete_voucher_draft', { voucher_id: 'inget' }],
        ];
        for (const [name, args] of calls) {
          const result = CallToolResultSchema.parse(await client.callTool({ name, arguments: args }));
          assert.equal(result.isError, name === 'delete_voucher_draft', `${revision} ${name}`);
        }
      } catch (error) {
        error.message += `\nstandard error of varnolt-mcp:\n${errors()}`;
        throw error;
      } finally {
        await client.close();
      }
    }
  }));

test('list_vouchers on books larger than its bound answers within it and says that more exist',
  withFolder(async (folder) => {
    execFileSync(companyFixture, [join(folder, 'data'), '1001'], { encoding: 'utf8' });
    const { client, errors } = await connect(folder);
    try {
      for (const [limit, count] of [[5000, 1000], [1000, 1000], [10, 10]]) {
        const listed = await ask(client, 'list_vouchers', { limit });
        assert.equal(listed.vouchers.length, count, `limit ${limit}`);
        assert.equal(listed.more, true, `limit ${limit}`);
      }
      const schema = (await client.listTools()).tools.find((tool) => tool.name === 'list_vouchers')
        .inputSchema.properties.limit;
      assert.equal(schema.maximum, 1000);
      assert.match(schema.description, /at most 1000/);
      // The client still answers afterwards: nothing closed the connection.
      await client.ping();
    } catch (error) {
      error.message += `\nstandard error of varnolt-mcp:\n${errors()}`;
      throw error;
    } finally {
      await client.close();
    }
    assert.equal(errors(), '');
  }));
