// Checks the workflow, which nothing here can run, as far as it can be
// checked here: against the published schema of GitHub's workflows (a copy
// in schemas/, read with the JSON Schema validator that
// scripts/validators pins), every bash step with bash's own parser, and the
// release job for what it must hold (its trigger, what it waits for, where
// it builds, its permissions, the scripts and actions it calls, and no
// expression inside a script, where a tag's name could become code).  Then
// broken copies must be refused, or the check could not fail.  PowerShell
// steps are powershell_parses.cjs's.
//   node workflow_valid.cjs MODULES_DIR SOURCE_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const [modules, source] = process.argv.slice(2).map((dir) => path.resolve(dir));
const Ajv = require(path.join(modules, 'node_modules', 'ajv'));
const YAML = require(path.join(modules, 'node_modules', 'yaml'));

const schemaFile = path.join(__dirname, 'schemas', 'github-workflow.json');
const validate = new Ajv({ strict: false, allErrors: true })
  .compile(JSON.parse(fs.readFileSync(schemaFile, 'utf8')));
const workflowFile = path.join(source, '.github', 'workflows', 'ci.yml');

function schemaProblems(workflow) {
  if (validate(workflow)) return [];
  return validate.errors.map((e) => `${e.instancePath || '/'}: ${e.message}` +
    (e.params && e.params.additionalProperty ? ` (${e.params.additionalProperty})` : ''));
}

// Every step that runs bash: on Linux runners a step without a shell runs bash.
function bashSteps(workflow) {
  const steps = [];
  for (const [job, body] of Object.entries(workflow.jobs || {})) {
    const windows = /windows/.test(String(body['runs-on']));
    for (const [index, step] of (body.steps || []).entries()) {
      const shell = step.shell || body.defaults?.run?.shell || workflow.defaults?.run?.shell ||
        (windows ? 'pwsh' : 'bash');
      if (shell === 'bash' && typeof step.run === 'string')
        steps.push({ name: `job ${job}, step "${step.name || index + 1}"`, text: step.run });
    }
  }
  return steps;
}

function bashProblems(text) {
  const done = spawnSync('bash', ['-n'], { input: text, encoding: 'utf8' });
  return done.status === 0 ? [] : [done.stderr.trim() || `bash -n ended with ${done.status}`];
}

// What the release job must hold, each with why.
const releaseRules = [
  ['a tag v... starts the workflow, and every branch still does', (w) =>
    JSON.stringify(w.on?.push?.tags) === '["v*"]' &&
    (w.on?.push?.branches || []).includes('**')],
  ['it waits for the linux job, whose make test must pass on the commit', (w, job) =>
    [].concat(job.needs || []).includes('linux')],
  ['it runs on a pushed tag v... alone', (w, job) =>
    /github\.event_name == 'push'/.test(job.if) && /startsWith\(github\.ref, 'refs\/tags\/v'\)/.test(job.if)],
  ['it builds in a Debian 12 container', (w, job) =>
    /^debian:12(@sha256:[0-9a-f]{64})?$/.test(job.container?.image || job.container)],
  ['its permissions are exactly those it needs', (w, job) =>
    JSON.stringify(Object.entries(job.permissions || {}).sort()) ===
    JSON.stringify([['attestations', 'write'], ['contents', 'write'], ['id-token', 'write']])],
  ['it installs with scripts/install-deps', (w, job) =>
    runs(job).some((text) => /^scripts\/install-deps\b/m.test(text))],
  ['scripts/release makes the release from the tag, for this repository, with a second user',
    (w, job) => runs(job).some((text) => /^scripts\/release "\$GITHUB_REF_NAME" "\$RELEASE"\s/.test(text) &&
      /--repository "\$GITHUB_REPOSITORY"/.test(text) && /--second-user \S/.test(text))],
  ['the secrets reach scripts/release as it reads them', (w, job) =>
    job.steps.some((step) => /^scripts\/release /.test(step.run || '') &&
      /secrets\.ORLAVINE_SIGN_PKCS12_BASE64/.test(step.env?.ORLAVINE_SIGN_PKCS12_BASE64) &&
      /secrets\.ORLAVINE_SIGN_PASSWORD/.test(step.env?.ORLAVINE_SIGN_PASSWORD))],
  ['the archive and its Orlavine.exe are attested, as the outer SHA256SUMS lists them', (w, job) =>
    job.steps.some((step) => /^actions\/attest-build-provenance@/.test(step.uses || '') &&
      step.with?.['subject-checksums'] === '${{ env.RELEASE }}/assets/SHA256SUMS')],
  ['the release is created for the pushed tag, with every asset, by the job\'s own token', (w, job) =>
    job.steps.some((step) => /^gh release create "\$GITHUB_REF_NAME" --verify-tag\b/.test(step.run || '') &&
      /"\$RELEASE"\/assets\/\*/.test(step.run) && /--repo "\$GITHUB_REPOSITORY"/.test(step.run) &&
      step.env?.GH_TOKEN === '${{ github.token }}')],
  ['no script holds an expression (${{ }}): values come through the environment', (w, job) =>
    runs(job).every((text) => !text.includes('${{'))],
];
function runs(job) {
  return (job.steps || []).map((step) => step.run).filter((text) => typeof text === 'string');
}
function releaseProblems(workflow) {
  const job = workflow.jobs?.release;
  if (!job) return ['there is no release job'];
  return releaseRules.filter(([, holds]) => !holds(workflow, job)).map(([what]) => `release job: ${what}: no`);
}

function problems(workflow) {
  return [...schemaProblems(workflow), ...releaseProblems(workflow),
    ...bashSteps(workflow).flatMap((step) => bashProblems(step.text).map((p) => `${step.name}: ${p}`))];
}

// Copies broken one way each, and a word that the check must say of each.
const copy = (workflow) => JSON.parse(JSON.stringify(workflow));
const breakages = [
  ['a job without runs-on', 'runs-on', (w) => { w.jobs.linux['runs_on'] = w.jobs.linux['runs-on']; delete w.jobs.linux['runs-on']; }],
  ['a permission that GitHub does not know', 'attestation', (w) => { w.jobs.release.permissions.attestation = 'write'; }],
  ['a release job that any push starts', 'tag v... alone', (w) => { delete w.jobs.release.if; }],
  ['a release job with more rights than it needs', 'exactly', (w) => { w.jobs.release.permissions.packages = 'write'; }],
  ['a release job that does not wait for make test', 'linux job', (w) => { delete w.jobs.release.needs; }],
  ['a release job that builds on the runner\'s Ubuntu', 'Debian 12', (w) => { delete w.jobs.release.container; }],
  ['a tag\'s name put into a script', 'expression', (w) => {
    w.jobs.release.steps.push({ run: 'echo "${{ github.ref_name }}"' }); }],
  ['a bash step with an unclosed quote', 'unexpected EOF', (w) => {
    w.jobs.release.steps.push({ name: 'broken', run: 'echo "never closed\n' }); }],
  ['a bash step with an unclosed if', 'syntax error', (w) => {
    w.jobs.linux.steps.push({ name: 'broken', run: 'if true; then\n  echo x\n' }); }],
];

const workflow = YAML.parse(fs.readFileSync(workflowFile, 'utf8'));
let failed = false;
for (const problem of problems(workflow)) {
  console.error(`ci.yml: ${problem}`);
  failed = true;
}
const steps = bashSteps(workflow);
if (!failed) {
  console.log(`ci.yml is valid against ${path.relative(source, schemaFile)}, its ${steps.length} bash steps parse, ` +
    `and its release job holds what it must (${releaseRules.length} rules)`);
}
for (const [what, said, breakIt] of breakages) {
  const broken = copy(workflow);
  breakIt(broken);
  const found = problems(broken);
  if (!found.some((problem) => problem.includes(said))) {
    console.error(`workflow_valid: a copy with ${what} was not refused for it (${found.join('; ') || 'no problem found'})`);
    failed = true;
  } else {
    console.log(`refused: a copy with ${what}`);
  }
}
process.exit(failed ? 1 : 0);
