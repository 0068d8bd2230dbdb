// Checks the package manifests that make dist writes (scripts/manifests)
// against the published schemas (schemas/, read with ajv), and against the
// rules that winget and Scoop apply beyond them; then shows that the check
// can fail: a table of copies, each broken one way, each of which must be
// refused with its own fault named (and one that winget takes as it is,
// which must pass).
//   node manifests_valid.cjs MODULES SCHEMAS LICENSE REPOSITORY DESCRIPTION
//        RELEASE_DATE RELEASE_DIR VERSION DOTTED_DIR DOTTED_VERSION
// MODULES holds node_modules, with the packages that
// scripts/validators/package-lock.json pins.  Each DIR is what make dist
// writes for its version: Orlavine-VERSION-win32.zip, the outer SHA256SUMS,
// orlavine.json and winget/ with the three winget files.  RELEASE_DIR is
// the release's; DOTTED_DIR was made for a version such as 1.10, which
// stays a text only where it is quoted.  LICENSE, REPOSITORY and
// DESCRIPTION are what the manifests must say, and RELEASE_DATE the date of
// the commit, or "" when the installer manifest is to name none.
//
// The YAML is read as winget reads it: every value a text, except where
// the schema types a value as an integer or a boolean (winget keeps a
// table of those keys; the schema says the same).
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [modules, schemas, licence, repository, description, releaseDate,
       releaseDir, releaseVersion, dottedDir, dottedVersion] = process.argv.slice(2);
const from = (name) => require(path.join(path.resolve(modules), 'node_modules', name));
const Ajv = from('ajv');
const addFormats = from('ajv-formats');
const YAML = from('yaml');

const IDENTIFIER = 'Orlavine.Orlavine';
const PROGRAM = 'Orlavine.exe';
// The pages that are the project's, not a release's: they name no version.
const HOMEPAGE_KEYS = new Set(['PackageUrl', 'PublisherUrl', 'PublisherSupportUrl',
                               'homepage', 'checkver.github']);

// ---- The schemas -----------------------------------------------------------

function validator() {
  // strictTypes and strictTuples judge a schema's style, not its meaning;
  // unknown keywords and formats still stop the compile.
  const ajv = new Ajv({ allErrors: true, allowUnionTypes: true, strictTypes: false,
                        strictTuples: false });
  addFormats(ajv);
  // winget's integers that may be written as text.
  ajv.addFormat('long', { type: 'number', validate: Number.isInteger });
  return ajv;
}

function loadSchemas() {
  const winget = new Map();  // by ManifestType
  const root = path.join(schemas, 'winget');
  for (const folder of fs.readdirSync(root)) {
    if (!fs.statSync(path.join(root, folder)).isDirectory()) continue;
    for (const file of fs.readdirSync(path.join(root, folder))) {
      const schema = JSON.parse(fs.readFileSync(path.join(root, folder, file), 'utf8'));
      const type = schema.properties.ManifestType.const;
      winget.set(type, { schema, type, id: schema.$id,
                         version: schema.properties.ManifestVersion.default,
                         validate: validator().compile(schema) });
    }
  }
  for (const type of ['version', 'defaultLocale', 'installer'])
    if (!winget.has(type)) throw new Error(`no winget schema for ${type} in ${root}`);
  const scoopSchema = JSON.parse(fs.readFileSync(path.join(schemas, 'scoop', 'schema.json'), 'utf8'));
  return { winget, scoop: { schema: scoopSchema, validate: validator().compile(scoopSchema) } };
}

function schemaFaults(file, validate, value) {
  if (validate(value)) return [];
  return validate.errors.map((e) => {
    const where = e.instancePath || '(top)';
    if (e.keyword === 'additionalProperties')
      return `${file}: ${where}: unknown key "${e.params.additionalProperty}" (the schema allows no other keys)`;
    return `${file}: ${where}: ${e.message}${e.params.allowedValues ? ` (${e.params.allowedValues.join(', ')})` : ''}`;
  });
}

// ---- Reading YAML as winget does --------------------------------------------

// The schema node at $ref, and the branches of a oneOf/anyOf/allOf, where
// properties and items may be declared.
function branches(root, node) {
  if (!node || typeof node !== 'object') return [];
  if (node.$ref) node = node.$ref.slice(2).split('/').reduce((n, key) => n[key], root);
  const found = [node];
  for (const key of ['oneOf', 'anyOf', 'allOf'])
    for (const branch of node[key] || []) found.push(...branches(root, branch));
  return found;
}

function types(nodes) {
  return new Set(nodes.flatMap((n) => [].concat(n.type || [])));
}

// The YAML node as winget's value: a text, except where the schema allows
// an integer or a boolean and no text; an empty or ~ plain scalar is null.
function wingetValue(root, schemaNodes, node) {
  if (YAML.isMap(node)) {
    const result = {};
    for (const pair of node.items) {
      const key = String(pair.key.value);
      const inner = schemaNodes.flatMap((n) => branches(root, (n.properties || {})[key]));
      result[key] = wingetValue(root, inner, pair.value);
    }
    return result;
  }
  if (YAML.isSeq(node)) {
    const inner = schemaNodes.flatMap((n) => branches(root, n.items));
    return node.items.map((item) => wingetValue(root, inner, item));
  }
  if (node === null || (node.type === 'PLAIN' && ['', '~', 'null', 'Null', 'NULL'].includes(node.source)))
    return null;
  const text = String(node.value);
  const allowed = types(schemaNodes);
  if (!allowed.has('string') && allowed.has('integer') && /^[-+]?[0-9]+$/.test(text)) return Number(text);
  if (!allowed.has('string') && allowed.has('boolean')) {
    if (/^(true|True|TRUE)$/.test(text)) return true;
    if (/^(false|False|FALSE)$/.test(text)) return false;
  }
  return text;
}

function describe(value) {
  if (value instanceof Date) return `${value.toISOString()} (a date)`;
  return `${JSON.stringify(value)} (${value === null ? 'null' : typeof value === 'object' ? 'a structure' : `a ${typeof value}`})`;
}

// Where a YAML 1.2 or 1.1 reader would read a text otherwise than winget.
function plainReaderFaults(file, ours, text) {
  const faults = [];
  for (const [reader, options] of [['YAML 1.2', {}], ['YAML 1.1', { version: '1.1' }]]) {
    let theirs;
    try {
      theirs = YAML.parse(text, options);
    } catch (e) {
      faults.push(`${file}: a ${reader} reader cannot read it: ${e.message.split('\n')[0]}`);
      continue;
    }
    const compare = (a, b, where) => {
      if (typeof a === 'string') {
        if (b !== a)
          faults.push(`${file}: ${where}: winget reads the text ${JSON.stringify(a)}, a plain ${reader} reader ${describe(b)}; quote it`);
      } else if (a && typeof a === 'object' && b && typeof b === 'object' && !(b instanceof Date)) {
        for (const key of Object.keys(a)) compare(a[key], b[key], where ? `${where}.${key}` : key);
      }
    };
    compare(ours, theirs, '');
  }
  return [...new Set(faults)];
}

// ---- The archive -------------------------------------------------------------

// The names of a zip file's entries, from its central directory.
function zipEntries(bytes) {
  let end = bytes.length - 22;
  while (end >= 0 && bytes.readUInt32LE(end) !== 0x06054b50) end--;
  if (end < 0) throw new Error('not a zip file: no end of central directory');
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const names = [];
  for (let i = 0; i < count; i++) {
    if (bytes.readUInt32LE(at) !== 0x02014b50) throw new Error('a broken central directory');
    const nameLength = bytes.readUInt16LE(at + 28);
    names.push(bytes.toString('utf8', at + 46, at + 46 + nameLength));
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return names;
}

// A path inside the archive, as the manager resolves it against the folder
// it unpacks into; faults when it leaves that folder or names no entry.
function archivePathFaults(file, key, relative, entries) {
  const normal = path.posix.normalize(String(relative).replace(/\\/g, '/'));
  if (/^[A-Za-z]:/.test(normal) || normal.startsWith('/') || normal === '..' || normal.startsWith('../'))
    return [`${file}: ${key} '${relative}' lies outside the archive`];
  if (!entries.includes(normal))
    return [`${file}: ${key} '${relative}' is not in the archive (it holds ${entries.join(', ')})`];
  return [];
}

// ---- URLs --------------------------------------------------------------------

function namesVersion(url, version) {
  const escaped = version.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`(^|[^0-9.])${escaped}([^0-9.]|$)`).test(url);
}

// Every URL in VALUE: https, in the repository's pages, and naming the
// version unless it is a homepage; a template ($version) must name it too.
function urlFaults(file, value, version, where = '') {
  if (value && typeof value === 'object')
    return Object.entries(value).flatMap(([key, inner]) =>
      urlFaults(file, inner, version, where ? `${where}.${key}` : key));
  if (typeof value !== 'string' || !/^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(value)) return [];
  const faults = [];
  const key = where.replace(/\.[0-9]+(?=\.|$)/g, '');
  if (!value.startsWith('https://')) faults.push(`${file}: ${where} ${value} is not https`);
  if (!value.startsWith(`https://github.com/${repository}`) && !value.startsWith(`http://github.com/${repository}`))
    faults.push(`${file}: ${where} ${value} is not in the repository ${repository}`);
  if (!HOMEPAGE_KEYS.has(key) && !HOMEPAGE_KEYS.has(key.split('.').pop())) {
    // autoupdate's templates name the version that it fills in.
    const template = where.startsWith('autoupdate.');
    if (template ? !value.includes('/v$version/') : !namesVersion(value, version))
      faults.push(`${file}: ${where} ${value} does not name the version ${template ? '$version' : version}`);
  }
  return faults;
}

// ---- One set of manifests ------------------------------------------------------

function sha256(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

// Where the release of SET publishes its file NAME.
function releaseAsset(set, name) {
  return `https://github.com/${repository}/releases/download/v${set.version}/${name}`;
}

function readSet(dir, version) {
  const archive = `Orlavine-${version}-win32.zip`;
  const files = new Map();
  for (const name of fs.readdirSync(path.join(dir, 'winget')))
    files.set(`winget/${name}`, fs.readFileSync(path.join(dir, 'winget', name), 'utf8'));
  for (const name of fs.readdirSync(dir))
    if (name.endsWith('.json')) files.set(name, fs.readFileSync(path.join(dir, name), 'utf8'));
  files.set('SHA256SUMS', fs.readFileSync(path.join(dir, 'SHA256SUMS'), 'utf8'));
  const bytes = fs.readFileSync(path.join(dir, archive));
  return { version, archive, files, sha256: sha256(bytes), entries: zipEntries(bytes) };
}

function wingetFaults(set, known) {
  const faults = [];
  const docs = [];
  for (const [file, text] of set.files) {
    if (!file.startsWith('winget/')) continue;
    const doc = YAML.parseDocument(text, { schema: 'failsafe', uniqueKeys: true });
    if (doc.errors.length) {
      faults.push(...doc.errors.map((e) => `${file}: ${e.message.split('\n')[0]}`));
      continue;
    }
    const type = YAML.isMap(doc.contents) && doc.contents.get('ManifestType');
    const schema = known.winget.get(String(type));
    if (!schema) {
      faults.push(`${file}: ManifestType ${JSON.stringify(type)} is none of ${[...known.winget.keys()].join(', ')}`);
      continue;
    }
    const value = wingetValue(schema.schema, [schema.schema], doc.contents);
    faults.push(...schemaFaults(file, schema.validate, value));
    faults.push(...plainReaderFaults(file, value, text));
    faults.push(...urlFaults(file, value, set.version));
    // The header names the schema by its $id (winget checks it from
    // manifest version 1.10 on, and the community repository requires it).
    const header = `# yaml-language-server: $schema=${schema.id}`;
    const first = text.split('\n')[0];
    if (first.toLowerCase() !== header.toLowerCase())
      faults.push(`${file}: the schema header is ${JSON.stringify(first)}, not the ${type} schema's ${JSON.stringify(header)}`);
    if (value.ManifestVersion !== schema.version)
      faults.push(`${file}: ManifestVersion ${value.ManifestVersion} is not ${schema.version}, the schemas' version`);
    docs.push({ file, type, value });
  }

  const byType = (type) => docs.filter((d) => d.type === type);
  for (const type of ['version', 'defaultLocale', 'installer'])
    if (byType(type).length !== 1)
      faults.push(`winget/: ${byType(type).length} ${type} manifests, where there must be one`);
  for (const { file, value } of docs) {
    if (value.PackageIdentifier !== IDENTIFIER)
      faults.push(`${file}: PackageIdentifier ${value.PackageIdentifier} is not ${IDENTIFIER}, as in the other files`);
    if (value.PackageVersion !== set.version)
      faults.push(`${file}: PackageVersion ${JSON.stringify(value.PackageVersion)} is not the version ${set.version}, as in the other files`);
  }
  const [version] = byType('version');
  const [locale] = byType('defaultLocale');
  const [installer] = byType('installer');
  if (!version || !locale || !installer) return faults;

  // The names that the community repository's folders use.
  const names = [[version, `${version.value.PackageIdentifier}.yaml`],
                 [locale, `${locale.value.PackageIdentifier}.locale.${locale.value.PackageLocale}.yaml`],
                 [installer, `${installer.value.PackageIdentifier}.installer.yaml`]];
  for (const [doc, name] of names)
    if (doc.file !== `winget/${name}`) faults.push(`${doc.file}: a ${doc.type} manifest is named ${name}`);
  if (version.value.DefaultLocale !== locale.value.PackageLocale)
    faults.push(`${version.file}: DefaultLocale ${version.value.DefaultLocale} is not the default locale manifest's PackageLocale ${locale.value.PackageLocale}`);
  if (locale.value.License !== licence)
    faults.push(`${locale.file}: License ${locale.value.License} is not the project's licence ${licence}`);
  if (locale.value.ShortDescription !== description)
    faults.push(`${locale.file}: ShortDescription is not the project's description ${JSON.stringify(description)}`);

  // Each installer with the root's values that it does not set itself.
  const root = installer.value;
  const asset = releaseAsset(set, set.archive);
  if (releaseDate ? root.ReleaseDate !== releaseDate : 'ReleaseDate' in root)
    faults.push(`${installer.file}: ReleaseDate ${root.ReleaseDate} is not the commit's date ${releaseDate || '(none)'}`);
  for (const [i, own] of (Array.isArray(root.Installers) ? root.Installers : []).entries()) {
    const at = `${installer.file}: Installers.${i}`;
    const effective = { ...root, ...own };
    const portable = effective.InstallerType === 'portable' ||
      (effective.InstallerType === 'zip' && effective.NestedInstallerType === 'portable');
    if (effective.InstallerType === 'zip') {
      if (!effective.NestedInstallerType) faults.push(`${at}: a zip installer with no NestedInstallerType`);
      const nested = effective.NestedInstallerFiles;
      if (!Array.isArray(nested) || nested.length === 0)
        faults.push(`${at}: a zip installer with no NestedInstallerFiles`);
      for (const entry of Array.isArray(nested) ? nested : [])
        faults.push(...archivePathFaults(at, 'RelativeFilePath', entry.RelativeFilePath, set.entries));
    }
    if (portable && effective.Scope != null)
      faults.push(`${at}: Scope ${effective.Scope} is set, which a portable package does not support (winget warns)`);
    if (effective.InstallerUrl !== asset)
      faults.push(`${at}: InstallerUrl ${effective.InstallerUrl} is not the release's asset ${asset}`);
    if (typeof effective.InstallerSha256 === 'string' && effective.InstallerSha256.toLowerCase() !== set.sha256)
      faults.push(`${at}: InstallerSha256 ${effective.InstallerSha256} is not the archive's SHA-256 ${set.sha256}`);
  }
  return faults;
}

// What Scoop's autoupdate finds in a text file of hashes for the file
// BASENAME: a file that is one hash alone, or else the hash on the line of
// the file's name (lib/autoupdate.ps1, find_hash_in_textfile; PowerShell's
// -match ignores case).
function scoopFindsHash(text, basename) {
  const alone = /^\s*([a-fA-F0-9]+)\s*$/i.exec(text.replace(/\n$/, ''));
  if (alone) return alone[1].toLowerCase();
  const name = basename.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const found = new RegExp(`([a-fA-F0-9]{32,128})[\\x20\\t]+.*${name}(?:\\s|$)|${name}[\\x20\\t]+.*?([a-fA-F0-9]{32,128})`, 'i').exec(text);
  return found && found[1] ? found[1].toLowerCase() : null;
}

function scoopFaults(set, known) {
  const file = 'orlavine.json';
  if (!set.files.has(file)) return [`${file}: missing`];
  let value;
  try {
    value = JSON.parse(set.files.get(file));
  } catch (e) {
    return [`${file}: not JSON: ${e.message}`];
  }
  const faults = [...schemaFaults(file, known.scoop.validate, value), ...urlFaults(file, value, set.version)];
  const asset = releaseAsset(set, set.archive);
  if (value.version !== set.version) faults.push(`${file}: version ${value.version} is not ${set.version}`);
  if ((value.license?.identifier ?? value.license) !== licence)
    faults.push(`${file}: license ${JSON.stringify(value.license)} is not the project's licence ${licence}`);
  if (value.description !== description)
    faults.push(`${file}: description is not the project's description ${JSON.stringify(description)}`);
  if (value.url !== asset) faults.push(`${file}: url ${value.url} is not the release's asset ${asset}`);
  if (typeof value.hash === 'string' && value.hash.replace(/^sha256:/i, '').toLowerCase() !== set.sha256)
    faults.push(`${file}: hash ${value.hash} is not the archive's SHA-256 ${set.sha256}`);
  for (const shortcut of Array.isArray(value.shortcuts) ? value.shortcuts : [])
    faults.push(...archivePathFaults(file, 'the shortcut to', shortcut[0], set.entries));

  // autoupdate makes this release's URL from $version, and finds the new
  // archive's hash in the release's SHA256SUMS.
  const update = value.autoupdate || {};
  const concrete = (template) => String(template).split('$version').join(set.version);
  if (concrete(update.url) !== value.url)
    faults.push(`${file}: autoupdate.url ${update.url} does not give this release's url ${value.url} for $version ${set.version}`);
  const sums = releaseAsset(set, 'SHA256SUMS');
  if (concrete(update.hash?.url) !== sums)
    faults.push(`${file}: autoupdate.hash.url ${update.hash?.url} does not give the release's SHA256SUMS ${sums}`);
  const text = set.files.get('SHA256SUMS');
  const line = `${set.sha256}  ${set.archive}`;
  if (!text.split('\n').includes(line))
    faults.push(`SHA256SUMS: no line "${line}" (sha256sum's form) for the archive`);
  const found = scoopFindsHash(text, set.archive);
  if (found !== set.sha256)
    faults.push(`SHA256SUMS: Scoop's autoupdate finds ${found || 'no hash'} for ${set.archive}, not its SHA-256 ${set.sha256}`);
  return faults;
}

function check(set, known) {
  return [...wingetFaults(set, known), ...scoopFaults(set, known)];
}

// ---- Broken copies -------------------------------------------------------------

// The copy's FILE with FROM replaced by TO; FROM must be there, or the
// copy would not be broken at all.
function edit(set, file, from, to) {
  const text = set.files.get(file);
  if (text === undefined || !text.includes(from))
    throw new Error(`the broken copy cannot be made: no ${JSON.stringify(from)} in ${file}`);
  set.files.set(file, text.split(from).join(to));
}

const INSTALLER = `winget/${IDENTIFIER}.installer.yaml`;
const LOCALE = `winget/${IDENTIFIER}.locale.en-US.yaml`;
const VERSION = `winget/${IDENTIFIER}.yaml`;
const otherHash = (set) => sha256(Buffer.from(set.sha256));

// Each copy: what is broken, which set it breaks, how, and the fault that
// must be named (null: a copy that must still pass).
const copies = [
  ['a wrong InstallerSha256', 'release',
   (s) => edit(s, INSTALLER, s.sha256.toUpperCase(), otherHash(s).toUpperCase()),
   /InstallerSha256 [0-9a-f]{64} is not the archive's SHA-256/i],
  ['a wrong Scoop hash', 'release',
   (s) => edit(s, 'orlavine.json', `"hash": "${s.sha256}"`, `"hash": "${otherHash(s)}"`),
   /orlavine\.json: hash [0-9a-f]{64} is not the archive's SHA-256/],
  ['no InstallerSha256', 'release',
   (s) => edit(s, INSTALLER, `  InstallerSha256: "${s.sha256.toUpperCase()}"\n`, ''),
   /Installers\/0: must have required property 'InstallerSha256'/],
  ['a schema header naming another version', 'release',
   (s) => edit(s, INSTALLER, 'installer.1.12.0.schema.json', 'installer.1.11.0.schema.json'),
   /the schema header is .*installer\.1\.11\.0\.schema\.json.*, not the installer schema's/],
  ['Scope set', 'release',
   (s) => edit(s, INSTALLER, '- Architecture: "x86"\n', '- Architecture: "x86"\n  Scope: "user"\n'),
   /Scope user is set, which a portable package does not support/],
  ['an unknown Scoop key', 'release',
   (s) => edit(s, 'orlavine.json', '    "version":', '    "portable": true,\n    "version":'),
   /orlavine\.json: \(top\): unknown key "portable"/],
  ['a version that a plain YAML reader takes for a number', 'dotted',
   (s) => edit(s, VERSION, 'PackageVersion: "1.10"', 'PackageVersion: 1.10'),
   /PackageVersion: winget reads the text "1\.10", a plain YAML 1\.2 reader 1\.1 \(a number\)/],
  ['a zip installer with no NestedInstallerFiles', 'release',
   (s) => edit(s, INSTALLER, `NestedInstallerFiles:\n- RelativeFilePath: "${PROGRAM}"\n  PortableCommandAlias: "orlavine"\n`, ''),
   /a zip installer with no NestedInstallerFiles/],
  ['a zip installer with no NestedInstallerType', 'release',
   (s) => edit(s, INSTALLER, 'NestedInstallerType: "portable"\n', ''),
   /a zip installer with no NestedInstallerType/],
  ['a RelativeFilePath that the archive does not hold', 'release',
   (s) => edit(s, INSTALLER, `RelativeFilePath: "${PROGRAM}"`, `RelativeFilePath: "bin\\\\${PROGRAM}"`),
   /RelativeFilePath 'bin\\Orlavine\.exe' is not in the archive/],
  ['a RelativeFilePath outside the archive', 'release',
   (s) => edit(s, INSTALLER, `RelativeFilePath: "${PROGRAM}"`, `RelativeFilePath: "..\\\\${PROGRAM}"`),
   /RelativeFilePath '\.\.\\Orlavine\.exe' lies outside the archive/],
  ['an http InstallerUrl', 'release',
   (s) => edit(s, INSTALLER, 'InstallerUrl: "https://', 'InstallerUrl: "http://'),
   /Installers\.0\.InstallerUrl http:\S+ is not https/],
  ['a licence URL that names no version', 'release',
   (s) => edit(s, LOCALE, `/blob/v${s.version}/LICENSE`, '/blob/main/LICENSE'),
   /LicenseUrl \S+\/blob\/main\/LICENSE does not name the version/],
  ['a Scoop URL of the latest release', 'release',
   (s) => edit(s, 'orlavine.json', `/releases/download/v${s.version}/${s.archive}`,
               `/releases/latest/download/${s.archive}`),
   /orlavine\.json: url \S+\/latest\/download\/\S+ is not the release's asset/],
  ['identifiers that disagree', 'release',
   (s) => edit(s, LOCALE, `PackageIdentifier: "${IDENTIFIER}"`, 'PackageIdentifier: "Orlavine.Other"'),
   /locale\.en-US\.yaml: PackageIdentifier Orlavine\.Other is not Orlavine\.Orlavine/],
  ['versions that disagree', 'release',
   (s) => edit(s, INSTALLER, `PackageVersion: "${s.version}"`, 'PackageVersion: "9.9"'),
   /installer\.yaml: PackageVersion "9\.9" is not the version/],
  ['locales that disagree', 'release',
   (s) => edit(s, VERSION, 'DefaultLocale: "en-US"', 'DefaultLocale: "en-GB"'),
   /DefaultLocale en-GB is not the default locale manifest's PackageLocale en-US/],
  ['SHA256SUMS without the archive', 'release',
   (s) => edit(s, 'SHA256SUMS', `${s.sha256}  ${s.archive}\n`, ''),
   /SHA256SUMS: no line "[0-9a-f]{64}  Orlavine-\S+-win32\.zip"/],
  ['an autoupdate URL that gives another archive', 'release',
   (s) => edit(s, 'orlavine.json', '$version-win32.zip', '$version-win64.zip'),
   /autoupdate\.url \S+ does not give this release's url/],
  ["winget's integer and boolean keys, written plain", 'release',
   (s) => edit(s, INSTALLER, 'Installers:\n', 'InstallerSuccessCodes:\n- 1\nArchiveBinariesDependOnPath: true\nInstallers:\n'),
   null],
];

// ---- Main ----------------------------------------------------------------------

const known = loadSchemas();
const sets = { release: () => readSet(releaseDir, releaseVersion),
               dotted: () => readSet(dottedDir, dottedVersion) };
let failed = false;
for (const [name, read] of Object.entries(sets)) {
  const set = read();
  const manifests = [...set.files.keys()].filter((file) => file !== 'SHA256SUMS');
  const faults = check(set, known);
  if (faults.length) {
    console.error(`the ${name} manifests (${set.version}) are refused:\n  ${faults.join('\n  ')}`);
    failed = true;
  } else {
    console.log(`the ${name} manifests (${set.version}) pass: ${manifests.join(', ')}`);
  }
}
for (const [what, base, breakIt, fault] of copies) {
  const set = sets[base]();
  breakIt(set);
  const faults = check(set, known);
  if (fault === null) {
    if (faults.length) {
      console.error(`a copy with ${what} is refused, but winget takes it:\n  ${faults.join('\n  ')}`);
      failed = true;
    } else {
      console.log(`accepted, as it must be: a copy with ${what}`);
    }
  } else if (!faults.some((f) => fault.test(f))) {
    console.error(`a copy with ${what} is not refused for it (${fault}); the faults found:\n  ${faults.join('\n  ') || '(none)'}`);
    failed = true;
  } else {
    console.log(`refused, as it must be: a copy with ${what}: ${faults.find((f) => fault.test(f))}`);
  }
}
process.exit(failed ? 1 : 0);
