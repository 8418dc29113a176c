// The studio's console in Debian's headless chromium against a real kelvaro-server, on SQLite and on a
// PostgreSQL of the test's own: an operator added by the command logs in after a wrong password and a
// locked-out name are refused, grants 3000 coins to a named player and to one without a name (each paid
// once, through the game's own prize requests), bans a forged top score (gone from the next high_score),
// restores a save copy (the game's next get takes it), reads the three in the audit log and logs out.
// Screenshots of every page go to the work folder.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {find_chromium, load_puppeteer, launch, skip} from '../web/browser.mjs';

const arg = (name) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? process.argv[i + 1] : null;
};
const server_exe = arg('server');
const work = arg('work') || fs.mkdtempSync(path.join(os.tmpdir(), 'kelvaro-console-'));
const engines = (arg('engines') || 'sqlite,postgresql').split(',');
const password = 'a console password of some length';

const chromium = find_chromium();
const puppeteer = load_puppeteer();
if (!chromium) skip('no chromium');
if (!puppeteer) skip('no puppeteer-core in tests/web/node_modules');

function check(ok, what) {
  if (!ok) throw new Error('failed: ' + what);
  console.log('ok: ' + what);
}

// A PostgreSQL cluster in a folder of its own, on a socket there only; run as nobody when we are root.
function start_postgres(dir) {
  const versions = fs.existsSync('/usr/lib/postgresql') ? fs.readdirSync('/usr/lib/postgresql').sort() : [];
  if (!versions.length) return null;
  const bin = '/usr/lib/postgresql/' + versions[versions.length - 1] + '/bin';
  fs.mkdirSync(dir, {recursive: true});
  const as = process.getuid() === 0 ? ['runuser', '-u', 'nobody', '--'] : [];
  if (process.getuid() === 0) spawnSync('chown', ['nobody', dir]);
  fs.chmodSync(dir, 0o700);
  const run = (args) => spawnSync(as.length ? as[0] : args[0], as.length ? [...as.slice(1), ...args] : args.slice(1),
                                  {encoding: 'utf8'});
  let r = run([bin + '/initdb', '-D', dir + '/data', '-A', 'trust', '-U', 'kelvaro', '-E', 'UTF8', '--locale=C', '--no-sync']);
  if (r.status !== 0) throw new Error('initdb: ' + r.stderr);
  r = run([bin + '/pg_ctl', '-D', dir + '/data', '-w', '-t', '30', '-l', dir + '/log', '-o',
           `-k '${dir}' -c listen_addresses='' -c fsync=off`, 'start']);
  if (r.status !== 0) throw new Error('pg_ctl: ' + r.stderr + fs.readFileSync(dir + '/log', 'utf8'));
  return {
    uri: `postgresql:///postgres?host=${dir}&user=kelvaro`,
    sql: (q) => spawnSync('psql', ['-h', dir, '-U', 'kelvaro', '-d', 'postgres', '-Atqc', q], {encoding: 'utf8'}),
    stop: () => run([bin + '/pg_ctl', '-D', dir + '/data', '-m', 'immediate', 'stop']),
  };
}

function command(db, args, input) {
  return spawnSync(server_exe, ['--db', db, ...args], {input: input || '', encoding: 'utf8'});
}

function start_server(db) {
  return new Promise((resolve, reject) => {
    const child = spawn(server_exe, ['--port', '0', '--db', db, '--rate', '0', '--web', 'off', '--access-log', 'off',
                                     '--console', '127.0.0.1:0'], {stdio: ['ignore', 'pipe', 'pipe']});
    let out = '';
    const timer = setTimeout(() => reject(new Error('the server did not start\n' + out)), 15000);
    const take = (chunk) => {
      out += chunk;
      const game = /listening on [^\s:]+:(\d+)/.exec(out), console_ = /console on [^\s:]+:(\d+)/.exec(out);
      if (game && console_) {
        clearTimeout(timer);
        resolve({game: 'http://127.0.0.1:' + game[1] + '/', console: 'http://127.0.0.1:' + console_[1] + '/console/',
                 stop: () => new Promise((r) => { child.once('exit', r); child.kill('SIGTERM'); })});
      }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('exit', (code) => reject(new Error('the server ended with ' + code + '\n' + out)));
  });
}

const named = '1000000000000101', forger = '1000000000000102', nameless = '1000000000000103';
const device = (c) => c.repeat(32);

// The players the test meets, written straight into the database before the server starts.
function seed(sql, pg) {
  const now = Math.floor(Date.now() / 1000);
  const row = (name, userid, score) => pg
    ? `INSERT INTO players(name_key, name, score, score_at, fullname, email, tell, birthday, birthmonth, birthyear, sex, city, level, minutes, iap, video, userid, presenter, registered_at, updated_at) VALUES ('${name.toLowerCase()}', '${name}', ${score}, ${now}, '<script>alert(1)</script>', '', '', 1, 1, 1370, 0, '"><img src=x onerror=alert(2)>', 4, 37, 0, 0, '${userid}', '', ${now - 86400 * 3}, ${now});`
    : `INSERT INTO players(name, score, score_at, fullname, email, tell, birthday, birthmonth, birthyear, sex, city, level, minutes, iap, video, userid, presenter, registered_at, updated_at) VALUES ('${name}', ${score}, ${now}, '<script>alert(1)</script>', '', '', 1, 1, 1370, 0, '"><img src=x onerror=alert(2)>', 4, 37, 0, 0, '${userid}', '', ${now - 86400 * 3}, ${now});`;
  let q = row('ali', named, 6) + row('forger', forger, 21) + row('honest', '1000000000000104', 9);
  for (const u of [named, forger, nameless, '1000000000000104'])
    q += `INSERT INTO devices(dvice, first_seen, last_seen) VALUES ('${u}', ${now - 86400 * 3}, ${now - 60});`;
  for (const [g, level] of [[1, 7], [2, 2]])
    q += `INSERT INTO save_copies(userid, generation, at, device, size, ${pg ? 'restored' : 'restored'}, save) VALUES ('${named}', ${g}, ${now - 3600 + g * 60}, '${device('a')}', 40, ${pg ? 'false' : '0'}, '[global]\nlevel = ${level}\n');`;
  const r = sql(q);
  if (r.status !== 0) throw new Error('seed: ' + r.stderr);
}

async function game_get(server, p) {
  const r = await fetch(server.game + p);
  return r.status === 200 ? r.text() : 'status ' + r.status;
}

async function one_engine(engine) {
  const dir = path.join(work, engine);
  fs.rmSync(dir, {recursive: true, force: true});
  fs.mkdirSync(dir, {recursive: true});
  let pg = null, db;
  if (engine === 'postgresql') {
    pg = start_postgres(path.join(dir, 'pg'));
    if (!pg) { console.log('SKIPPED postgresql: not installed'); return; }
    db = pg.uri;
  } else {
    db = path.join(dir, 'server.db');
  }
  let server = null, browser = null;
  try {
    const added = command(db, ['operator', 'add', 'sara'], password + '\n');
    check(added.status === 0, engine + ': operator add reads the password from standard input: ' + added.stderr);
    const sql = pg ? pg.sql : (q) => spawnSync('sqlite3', [db], {input: q, encoding: 'utf8'});
    seed(sql, !!pg);
    server = await start_server(db);
    // The prizes' device proofs bind each player's device at first use.
    await game_get(server, `reward.php?name=97-108-105-&userid=${named}&device=${device('a')}&secret=${device('b')}`);
    await game_get(server, `reward.php?name=&userid=${nameless}&device=${device('c')}&secret=${device('d')}`);
    check((await game_get(server, 'server.php?type=high_score')).includes('forger'), engine + ': the forged score is on the board');
    // A name locked out by wrong passwords from elsewhere.
    for (let i = 0; i < 10; ++i)
      await fetch(server.console + 'login', {method: 'POST', body: new URLSearchParams({name: 'mallory', password: 'x' + i})});

    browser = await launch(puppeteer, chromium, path.join(dir, 'profile'));
    const page = await browser.newPage();
    await page.setViewport({width: 1200, height: 900});
    // The whole page in one picture: the viewport made as tall as the page (a full-page capture of a
    // right-to-left page starts at its wrong edge).
    const shot = async (name) => {
      const height = await page.evaluate(() => document.documentElement.scrollHeight);
      await page.setViewport({width: 1200, height: Math.min(4000, Math.max(600, height))});
      await page.screenshot({path: path.join(dir, name + '.png')});
      await page.setViewport({width: 1200, height: 900});
    };
    const submit = async (selector) => {
      await Promise.all([page.waitForNavigation(), page.$eval(selector, (f) => f.requestSubmit())]);
    };
    const login = async (name, pass) => {
      await page.goto(server.console + 'login');
      await page.type('#name', name);
      await page.type('#password', pass);
      await submit('form[action="/console/login"]');
    };
    await page.goto(server.console);
    check(page.url().endsWith('/console/login'), engine + ': without a session the console answers its login page');
    check(await page.evaluate(() => document.documentElement.dir === 'rtl' && document.documentElement.lang === 'fa'),
          engine + ': the page is Persian, right to left');
    await page.evaluate(() => document.fonts.ready);
    check(await page.evaluate(() => document.fonts.check('16px Vazirmatn', 'ورود')), engine + ': the game\'s face is loaded from the console');
    await shot('login');
    await login('sara', 'not the password');
    const wrong_page = await page.content();
    check(wrong_page.includes('نام یا گذرواژه درست نیست'), engine + ': a wrong password is refused: ' + wrong_page.slice(-600));
    await shot('login-wrong');
    await login('mallory', 'whatever it is');
    check((await page.content()).includes('ورودهای نادرست پیاپی'), engine + ': a locked-out name is refused');
    await login('sara', password);
    check(page.url().endsWith('/console/'), engine + ': the right password logs in');
    const cookies = await page.cookies();
    const session = cookies.find((c) => c.name === 'kelvaro_console');
    check(session && session.httpOnly && session.sameSite === 'Strict', engine + ': the session cookie is HttpOnly and SameSite=Strict');
    check(await page.$eval('#players b', (b) => b.textContent) === '۴', engine + ': today counts the players');
    check(await page.$('svg rect') !== null, engine + ': today draws its figures');
    await shot('today');

    await page.goto(server.console + 'players?q=al');
    check(await page.$('#found a[href="/console/player?id=ali"]') !== null, engine + ': the search finds ali');
    await shot('players');
    await page.goto(server.console + 'player?id=ali');
    check(await page.evaluate(() => document.querySelectorAll('img').length === 0 && document.querySelectorAll('script').length === 0 &&
                              document.body.textContent.includes('<script>alert(1)</script>')),
          engine + ': what the player wrote is shown as text');
    await page.select('#grant select[name=kind]', 'coins');
    await page.type('#grant input[name=amount]', '3000');
    await page.type('#grant input[name=reason]', 'lost coins in a crash');
    await shot('player');
    await submit('#grant');
    check(await page.$('#done') !== null, engine + ': 3000 coins granted to ali');
    // The named player's game asks on its leaderboard screen, and is paid once.
    const ali = `name=97-108-105-&userid=${named}&device=${device('a')}&secret=${device('b')}`;
    const paid = await game_get(server, 'reward.php?' + ali);
    check(paid === '3000', engine + ': ali\'s game is paid 3000 coins: ' + paid);
    check(await game_get(server, 'update.php?' + ali) === '1', engine + ': ... and acknowledges them');
    check(await game_get(server, 'reward.php?' + ali) === '0', engine + ': ... once');

    await page.goto(server.console + 'player?id=' + nameless);
    await page.type('#grant input[name=amount]', '3000');
    await page.type('#grant input[name=reason]', 'never registered a name');
    await submit('#grant');
    check(await page.$('#done') !== null, engine + ': 3000 coins granted to a player without a name');
    const them = `name=&userid=${nameless}&device=${device('c')}&secret=${device('d')}`;
    check(await game_get(server, 'reward.php?' + them) === '3000', engine + ': the nameless player\'s login is paid 3000 coins');
    check(await game_get(server, 'update.php?' + them) === '1' && await game_get(server, 'reward.php?' + them) === '0',
          engine + ': ... once');

    await page.goto(server.console + 'board');
    await shot('board');
    const row = await page.$('#board form input[value="forger"]');
    const form = await row.evaluateHandle((i) => i.form);
    await form.$eval('input[name=reason]', (i) => { i.value = 'a score no run reaches'; });
    await Promise.all([page.waitForNavigation(), form.evaluate((f) => f.requestSubmit())]);
    check(await page.$('#done') !== null, engine + ': forger banned');
    const top = await game_get(server, 'server.php?type=high_score');
    check(!top.includes('forger') && top.includes('honest'), engine + ': the next high_score no longer shows the forged score');

    await page.goto(server.console + 'player?id=ali');
    const restore = await page.$('form[action="/console/restore"]');
    await restore.$eval('input[name=reason]', (i) => { i.value = 'the player lost level 7'; });
    await Promise.all([page.waitForNavigation(), restore.evaluate((f) => f.requestSubmit())]);
    check(await page.$('#done') !== null, engine + ': the older save copy restored');
    const got = await fetch(server.game + 'save.php', {method: 'POST', headers: {'Content-Type': 'application/x-www-form-urlencoded'},
      body: `type=get&userid=${named}&device=${device('a')}&secret=${device('b')}`}).then((r) => r.json());
    check(got.ok === 1 && got.restored === 1 && got.generation === 3 && got.save.includes('level = 7'),
          engine + ': the game\'s next get takes the restored copy: ' + JSON.stringify(got).slice(0, 120));

    await page.goto(server.console + 'audit');
    const actions = await page.$$eval('#audit tr td:nth-child(3)', (tds) => tds.map((t) => t.textContent));
    const reasons = await page.$eval('#audit', (t) => t.textContent);
    check(['grant', 'ban', 'restore'].every((a) => actions.includes(a)) &&
          ['lost coins in a crash', 'a score no run reaches', 'the player lost level 7'].every((r) => reasons.includes(r)),
          engine + ': the audit log shows the grant, the ban and the restore with their reasons');
    await shot('audit');

    await submit('form[action="/console/logout"]');
    check(page.url().endsWith('/console/login'), engine + ': logout ends on the login page');
    const after = await fetch(server.console, {headers: {Cookie: 'kelvaro_console=' + session.value}, redirect: 'manual'});
    check(after.status === 303, engine + ': the logged-out session\'s cookie opens nothing');
    console.log(engine + ': screenshots in ' + dir);
  } finally {
    if (browser) await browser.close();
    if (server) await server.stop();
    if (pg) pg.stop();
  }
}

try {
  for (const e of engines) await one_engine(e);
  console.log('PASS');
} catch (e) {
  console.error(e);
  process.exit(1);
}
