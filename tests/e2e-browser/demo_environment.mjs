// The whole demo for one browser test, in a temporary folder: SvcCorvaneSiTef with the stand-in TEF
// library, a self-signed certificate, a printer behind a fake `lp` and the stand-in's default
// scenario (with the debit card wait lasting until the cashier cancels it); the demo sales back end
// with the same certificate, trusted by the service for its callbacks; and Chromium, driven through
// its DevTools endpoint.
//
// Paths come from the environment CTest sets (see CMakeLists.txt):
//   CORVANE_SERVICE_EXE, CORVANE_DEMO_BACK_END_EXE, CORVANE_CLISITEF_SIM   the built programs
//   CORVANE_BROWSER_ARTIFACTS   folder for screenshots of failed steps and the programs' output
//   CHROMIUM                    the browser (default /usr/bin/chromium)
import { spawn, execFileSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceRoot = path.resolve(here, '../..');

// Exactly the flags the browser tests are run with, plus a fresh profile and the DevTools port.
const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--ignore-certificate-errors',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export const PRINTER = 'Caixa demo';
// Long enough for any loaded machine; a cancellation ends it at the next poll.
const ENDLESS_POLLS = 100000;
const START_TIMEOUT_MS = 60000;

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the browser tests through ctest`);
  return value;
}

async function loadPlaywright() {
  try {
    return await import('playwright-core');
  } catch (error) {
    throw new Error(`playwright-core is not installed (run scripts/setup): ${error.message}`);
  }
}

// The stand-in library's default scenario, with the first wait of each dialogue in
// `endlessWaits` (function codes) made endless: only a cancellation ends it.
export function scenarioWithEndlessWaits(endlessWaits) {
  const text = fs.readFileSync(path.join(sourceRoot, 'sim/clisitef/default-scenario.json'), 'utf8');
  const scenario = JSON.parse(
    text
      .split('\n')
      .filter((line) => !line.trimStart().startsWith('//'))
      .join('\n'),
  );
  for (const code of endlessWaits) {
    const wait = scenario.functions[code]?.steps.find((step) => step.command === 23);
    if (wait === undefined) throw new Error(`the default scenario has no wait in function ${code}`);
    wait.polls = ENDLESS_POLLS;
  }
  return scenario;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// Re-checks `condition` until it holds, for states only another process's files or ports show.
async function waitFor(condition, what) {
  const deadline = Date.now() + START_TIMEOUT_MS;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A child process whose output (both streams) goes to a file of the artifacts folder. With a
// `readyPattern`, `ready` resolves with its first match in the output.
class Program {
  constructor(name, file, args, { env, outputFile, readyPattern }) {
    this.name = name;
    this.output = '';
    this.process = spawn(file, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const log = fs.createWriteStream(outputFile);
    this.exited = once(this.process, 'exit');
    let onOutput = () => {};
    for (const stream of ['stdout', 'stderr']) {
      this.process[stream].setEncoding('utf8');
      this.process[stream].on('data', (chunk) => {
        log.write(chunk);
        this.output += chunk;
        onOutput();
      });
    }
    if (readyPattern === undefined) return;
    this.ready = new Promise((resolve, reject) => {
      onOutput = () => {
        const match = readyPattern.exec(this.output);
        if (match) resolve(match);
      };
      this.exited.then(
        ([code, signal]) =>
          reject(new Error(`${name} ended (${code ?? signal}) before it was ready:\n${this.output}`)),
        reject,
      );
    });
  }

  // SIGTERM, then the exit; true when it ended with status 0.
  async stop() {
    if (this.process.exitCode === null && this.process.signalCode === null) {
      this.process.kill('SIGTERM');
    }
    const [code] = await this.exited;
    return code === 0;
  }
}

export class DemoEnvironment {
  // `testName` names the artifacts folder of this test. `endlessWaits`: the function codes whose
  // first wait only a cancellation ends; by default the debit card wait.
  static async start(testName, { endlessWaits = ['2'] } = {}) {
    const environment = new DemoEnvironment(testName, endlessWaits);
    try {
      await environment.#start();
    } catch (error) {
      await environment.stop();
      throw error;
    }
    return environment;
  }

  constructor(testName, endlessWaits) {
    this.endlessWaits = endlessWaits;
    this.artifacts = path.join(required('CORVANE_BROWSER_ARTIFACTS'), testName);
    fs.rmSync(this.artifacts, { recursive: true, force: true });
    fs.mkdirSync(this.artifacts, { recursive: true });
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-browser-'));
    this.programs = [];
    this.serviceStarts = 0;
    this.pageErrors = [];
  }

  async #start() {
    const { chromium } = await loadPlaywright();
    const { base, key, scenario } = this.#writeServiceFolder();
    this.#installFakeLp();
    this.servicePort = await freePort();
    await this.#startBackEnd(key);
    this.serviceFolder = { base, scenario };
    await this.#startService(base, scenario);
    const endpoint = await this.#startChromium();
    this.browser = await chromium.connectOverCDP(endpoint, { timeout: START_TIMEOUT_MS });
  }

  // The service's base folder: certificate, stand-in library, configuration; and the scenario.
  #writeServiceFolder() {
    const base = path.join(this.dir, 'service');
    const certificates = path.join(base, 'Certificado');
    fs.mkdirSync(certificates, { recursive: true });
    this.certificate = path.join(certificates, 'server_cert.pem');
    const key = path.join(certificates, 'server_key.pem');
    execFileSync('openssl', [
      'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=localhost',
      '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1',
      '-keyout', key, '-out', this.certificate,
    ], { stdio: 'ignore' });
    fs.copyFileSync(this.certificate, path.join(certificates, 'ca_cert.pem'));
    this.certificatePem = fs.readFileSync(this.certificate);
    fs.mkdirSync(path.join(base, 'dll'));
    fs.copyFileSync(required('CORVANE_CLISITEF_SIM'), path.join(base, 'dll', 'CliSiTef32I.dll'));
    fs.writeFileSync(path.join(base, 'SvcCorvaneSiTef.ini'), `[sitef]\nprinter=${PRINTER}\n`);
    const scenario = path.join(this.dir, 'scenario.json');
    fs.writeFileSync(scenario, JSON.stringify(scenarioWithEndlessWaits(this.endlessWaits)));
    this.journal = path.join(this.artifacts, 'clisitef-journal.txt');
    return { base, key, scenario };
  }

  // A fake CUPS lp: keeps its arguments and a copy of the file, the arguments last.
  #installFakeLp() {
    this.lpDir = path.join(this.dir, 'bin');
    fs.mkdirSync(this.lpDir);
    fs.writeFileSync(
      path.join(this.lpDir, 'lp'),
      '#!/bin/sh\n' +
        'dir=$(dirname "$0")\n' +
        'for a in "$@"; do printf \'%s\\n\' "$a"; done > "$dir/lp-args.tmp"\n' +
        'cp "$3" "$dir/lp-file.bin" 2>/dev/null\n' +
        'mv "$dir/lp-args.tmp" "$dir/lp-args.txt"\n',
      { mode: 0o755 },
    );
  }

  async #startBackEnd(key) {
    const backEnd = new Program(
      'demo-back-end',
      required('CORVANE_DEMO_BACK_END_EXE'),
      ['--cert', this.certificate, '--key', key, '--port', '0',
        '--service-url', `wss://localhost:${this.servicePort}/`],
      {
        env: process.env,
        outputFile: path.join(this.artifacts, 'demo-back-end.log'),
        readyPattern: /listening on port (\d+)/,
      },
    );
    this.programs.push(backEnd);
    const [, backEndPort] = await backEnd.ready;
    this.backEndUrl = `https://localhost:${backEndPort}`;
  }

  async #startService(base, scenario) {
    const service = new Program(
      'SvcCorvaneSiTef',
      required('CORVANE_SERVICE_EXE'),
      ['--base-dir', base, '--port', String(this.servicePort)],
      {
        env: {
          ...process.env,
          PATH: `${this.lpDir}:${process.env.PATH}`,
          CORVANE_CA_BUNDLE: this.certificate,
          CLISITEF_SIM_SCENARIO: scenario,
          CLISITEF_SIM_JOURNAL: this.journal,
        },
        // A service started again (startService) writes a log of its own.
        outputFile: path.join(
          this.artifacts,
          this.serviceStarts === 0 ? 'service.log' : `service-${this.serviceStarts + 1}.log`,
        ),
      },
    );
    this.serviceStarts += 1;
    this.programs.push(service);
    this.service = service;
    await this.#waitForService();
  }

  // Stops the service as a shutdown of the workstation would: the page's connection closes.
  // Throws when it does not end cleanly.
  async stopService() {
    const service = this.service;
    this.programs.splice(this.programs.indexOf(service), 1);
    if (!(await service.stop())) {
      throw new Error(`SvcCorvaneSiTef did not exit cleanly:\n${service.output}`);
    }
  }

  // Starts the service again after stopService, on the same port, folder and scenario.
  async startService() {
    const { base, scenario } = this.serviceFolder;
    await this.#startService(base, scenario);
  }

  // Chromium with a fresh profile; its DevTools endpoint.
  async #startChromium() {
    const browser = new Program(
      'chromium',
      process.env.CHROMIUM || '/usr/bin/chromium',
      [...CHROMIUM_FLAGS, `--user-data-dir=${path.join(this.dir, 'chromium-profile')}`,
        '--remote-debugging-port=0', 'about:blank'],
      {
        env: process.env,
        outputFile: path.join(this.artifacts, 'chromium.log'),
        readyPattern: /DevTools listening on (ws:\/\/\S+)/,
      },
    );
    this.programs.push(browser);
    const [, endpoint] = await browser.ready;
    return endpoint;
  }

  // The service has no readiness line: its port answering is the sign.
  async #waitForService() {
    let exited = false;
    this.service.exited.then(() => (exited = true));
    await waitFor(async () => {
      if (exited) throw new Error(`SvcCorvaneSiTef ended:\n${this.service.output}`);
      return canConnect(this.servicePort);
    }, 'SvcCorvaneSiTef to listen');
  }

  // A new tab, with uncaught page errors recorded in pageErrors.
  async newPage() {
    const context = this.browser.contexts()[0];
    return this.watch(await context.newPage());
  }

  // `page`, a tab the browser opened, with the waits and the record of errors of newPage's.
  watch(page) {
    page.setDefaultTimeout(START_TIMEOUT_MS);
    page.on('pageerror', (error) => this.pageErrors.push(error.message));
    return page;
  }

  // The demo back end's answer at `route`, asked over HTTPS that trusts its certificate:
  // { status, text }.
  request(route) {
    return new Promise((resolve, reject) => {
      const request = https.request(
        `${this.backEndUrl}${route}`,
        { ca: this.certificatePem },
        (response) => {
          let body = '';
          response.setEncoding('utf8');
          response.on('data', (chunk) => (body += chunk));
          response.on('end', () => resolve({ status: response.statusCode, text: body }));
        },
      );
      request.on('error', reject);
      request.end();
    });
  }

  // The callbacks the demo back end accepted, oldest first: { payment_id, received_at, body }.
  async callbacks() {
    const { status, text } = await this.request('/api/callbacks');
    if (status !== 200) throw new Error(`GET /api/callbacks: ${status} ${text}`);
    return JSON.parse(text).callbacks;
  }

  // What the fake lp was given, once it has run (the service starts it and does not wait for it).
  async printed() {
    const args = path.join(this.lpDir, 'lp-args.txt');
    await waitFor(() => fs.existsSync(args), 'lp to run');
    return {
      args: fs.readFileSync(args, 'utf8').split('\n').slice(0, -1),
      bytes: fs.readFileSync(path.join(this.lpDir, 'lp-file.bin')),
    };
  }

  journalText() {
    return fs.existsSync(this.journal) ? fs.readFileSync(this.journal, 'latin1') : '';
  }

  // Stops everything; throws when the service or the back end did not end cleanly.
  async stop() {
    await this.browser?.close().catch(() => {});
    const failures = [];
    for (const program of this.programs.reverse()) {
      if (!(await program.stop()) && program.name !== 'chromium') failures.push(program.name);
    }
    // Chromium's helper processes may still write into its profile for a moment after it ends:
    // removing the folder retries while it keeps filling.
    fs.rmSync(this.dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    if (failures.length > 0) throw new Error(`${failures.join(', ')} did not exit cleanly`);
  }
}
