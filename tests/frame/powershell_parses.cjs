// Parses the Windows job's PowerShell, which nothing here can run, with
// tree-sitter's PowerShell grammar: scripts/windows-tests.ps1 and the run
// text of every `shell: pwsh` step of the workflow.  Each ERROR or MISSING
// node is named with its place, and fails the check; then broken copies
// must be refused, or the check could not fail.
//   node powershell_parses.cjs MODULES_DIR SOURCE_DIR
// MODULES_DIR holds node_modules, with the packages that
// scripts/validators/package-lock.json pins.
// The grammar refuses two forms that PowerShell takes: a command that
// begins with ./ and a list of bare words (Get-Content a.txt, b.txt); the
// workflow writes them as & ./script.ps1 and as quoted strings.
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, source] = process.argv.slice(2).map((dir) => path.resolve(dir));
const grammar = path.join(modules, 'node_modules', '@vscode', 'tree-sitter-wasm');
const { Parser, Language } = require(grammar);
const YAML = require(path.join(modules, 'node_modules', 'yaml'));

// Each ERROR or MISSING node of TEXT, as "line:column: what".
function problems(parser, text) {
  const found = [];
  const visit = (node) => {
    if (node.isError || node.isMissing) {
      const at = `${node.startPosition.row + 1}:${node.startPosition.column + 1}`;
      found.push(`${at}: ${node.isMissing ? `missing ${node.type}` : 'cannot be parsed'}`);
    }
    if (node.hasError) for (const child of node.children) visit(child);
  };
  visit(parser.parse(text).rootNode);
  return found;
}

// The PowerShell of the workflow: each pwsh step, by job and step name.
function workflowSteps(file) {
  const workflow = YAML.parse(fs.readFileSync(file, 'utf8'));
  const steps = [];
  for (const [job, body] of Object.entries(workflow.jobs || {})) {
    for (const [index, step] of (body.steps || []).entries()) {
      const shell = step.shell || (body.defaults?.run?.shell) || workflow.defaults?.run?.shell;
      if (shell === 'pwsh' && typeof step.run === 'string')
        steps.push({ name: `ci.yml, job ${job}, step "${step.name || index + 1}"`, text: step.run });
    }
  }
  return steps;
}

// Ways of breaking a script that the check must see.
const breakages = [
  ['an unclosed brace', (text) => `${text}\nif ($true) {\n  Write-Output 'never closed'\n`],
  ['an unterminated string', (text) => `${text}\nWrite-Output "never ended\n`],
  ['a missing closing parenthesis', (text) => `${text}\nif ($true -eq (1 + 1) { Write-Output x }\n`],
];

(async () => {
  await Parser.init();
  const parser = new Parser();
  parser.setLanguage(await Language.load(path.join(grammar, 'wasm', 'tree-sitter-powershell.wasm')));

  const script = path.join(source, 'scripts', 'windows-tests.ps1');
  const pieces = [{ name: 'windows-tests.ps1', text: fs.readFileSync(script, 'utf8') },
                  ...workflowSteps(path.join(source, '.github', 'workflows', 'ci.yml'))];
  let failed = false;
  if (pieces.length < 2) {
    console.error('powershell_parses: the workflow has no pwsh step to check');
    failed = true;
  }
  for (const piece of pieces) {
    const found = problems(parser, piece.text);
    for (const problem of found) console.error(`${piece.name}:${problem}`);
    if (found.length) failed = true;
    else console.log(`parses: ${piece.name}`);
  }
  for (const [what, broken] of breakages) {
    if (problems(parser, broken(pieces[0].text)).length === 0) {
      console.error(`powershell_parses: a copy of windows-tests.ps1 with ${what} was accepted`);
      failed = true;
    } else {
      console.log(`refused: a copy of windows-tests.ps1 with ${what}`);
    }
  }
  process.exit(failed ? 1 : 0);
})().catch((error) => {
  console.error(`powershell_parses: ${error.stack || error}`);
  process.exit(1);
});
