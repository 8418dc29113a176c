// The studio's console in Debian's headless chromium against a real kelvaro-server, on SQLite and on a
// PostgreSQL of the test's own, with headless games of the players against the same server: an operator
// added by the command logs in after a wrong password and a locked-out name are refused; grants 3000
// coins to a player whose game registered a name (paid once, as the game opens its leaderboard) and to
// one without a name (paid once, at its game's next login); bans a forged top score (gone from the game's
// next leaderboard); restores a save copy (the game takes it at its next start, and its board says so);
// reads the actions in the audit log and logs out. Screenshots of every page go to the work folder.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {find_chromium, load_puppeteer, launch, skip} from '../web/browser.mjs';

const arg = (name) => {
  const i = process.argv.indexOf('--' + name);
  return i > 0 ? process.argv[i + 1] : null;
};
const server_exe = arg('server') && path.resolve(arg('server'));
const game_exe = arg('game') && path.resolve(arg('game'));
// The sources' settings: the game's signature key and the save's seal, as the game has them.
const settings = path.join(path.dirname(new URL(import.meta.url).pathname), '../../config/server.ini');
const work = arg('work') || fs.mkdtempSync(path.join(os.tmpdir(), 'kelvaro-console-'));
const engines = (arg('engines') || 'sqlite,postgresql').split(',');
const password = 'a console password of some length';

const chromium = find_chromium();
const puppeteer = load_puppeteer();
if (!chromium) skip('no chromium');
if (!puppeteer) skip('no puppeteer-core in tests/web/node_modules');
if (!server_exe || !game_exe) throw new Error('usage: console.mjs --server KELVARO_SERVER --game KELVARO [--work DIR]');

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
  return spawnSync(server_exe, ['--settings', settings, '--db', db, ...args], {input: input || '', encoding: 'utf8'});
}

function start_server(db) {
  return new Promise((resolve, reject) => {
    const child = spawn(server_exe, ['--settings', settings, '--port', '0', '--db', db, '--rate', '0', '--web', 'off',
                                     '--access-log', 'off', '--console', '127.0.0.1:0'],
                        {stdio: ['ignore', 'pipe', 'pipe']});
    let out = '';
    const timer = setTimeout(() => reject(new Error('the server did not start\n' + out)), 15000);
    const take = (chunk) => {
      out += chunk;
      const game = /listening on [^\s:]+:(\d+)/.exec(out), console_ = /console on [^\s:]+:(\d+)/.exec(out);
      if (game && console_) {
        clearTimeout(timer);
        resolve({port: game[1], game: 'http://127.0.0.1:' + game[1] + '/', console: 'http://127.0.0.1:' + console_[1] + '/console/',
                 stop: () => new Promise((r) => { child.once('exit', r); child.kill('SIGTERM'); })});
      }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('exit', (code) => reject(new Error('the server ended with ' + code + '\n' + out)));
  });
}

const named = '1000000000000101', forger = '1000000000000102', nameless = '1000000000000103';
const honest = '1000000000000104';

// The players the game does not bring, written straight into the database before the server starts: a
// forged top score and an honest one, each with a profile written to harm the page. The devices of all
// four were first seen days ago, so that their scores may come from play.
function seed(sql, pg) {
  const now = Math.floor(Date.now() / 1000);
  const row = (name, userid, score) => pg
    ? `INSERT INTO players(name_key, name, score, score_at, fullname, email, tell, birthday, birthmonth, birthyear, sex, city, level, minutes, iap, video, userid, presenter, registered_at, updated_at) VALUES ('${name.toLowerCase()}', '${name}', ${score}, ${now}, '<script>alert(1)</script>', '', '', 1, 1, 1370, 0, '"><img src=x onerror=alert(2)>', 4, 37, 0, 0, '${userid}', '', ${now - 86400 * 3}, ${now});`
    : `INSERT INTO players(name, score, score_at, fullname, email, tell, birthday, birthmonth, birthyear, sex, city, level, minutes, iap, video, userid, presenter, registered_at, updated_at) VALUES ('${name}', ${score}, ${now}, '<script>alert(1)</script>', '', '', 1, 1, 1370, 0, '"><img src=x onerror=alert(2)>', 4, 37, 0, 0, '${userid}', '', ${now - 86400 * 3}, ${now});`;
  let q = row('forger', forger, 21) + row('honest', honest, 9);
  for (const u of [named, forger, nameless, honest])
    q += `INSERT INTO devices(dvice, first_seen, last_seen) VALUES ('${u}', ${now - 86400 * 3}, ${now - 86400 * 2});`;
  const r = sql(q);
  if (r.status !== 0) throw new Error('seed: ' + r.stderr);
}

// A player's headless game: its data folder (made with a save past the tutorial on first use), a script
// run against the test's server; the values its `get` lines printed, in order. A game started for the
// menu (the leaderboard's player) goes there at once; others start as a player's game does, logging in.
// A script that takes a screenshot is drawn.
function game(dir, player, script, port, save) {
  const data = path.join(dir, player);
  if (!fs.existsSync(data)) {
    fs.mkdirSync(data, {recursive: true});
    fs.writeFileSync(path.join(data, 'data'), '[global]\n' + save.join('\n') + '\n');
  }
  const step = path.join(dir, player + '-' + (fs.readdirSync(dir).filter((f) => f.startsWith(player + '-')).length / 2 + 1));
  fs.writeFileSync(step + '.ks', script.trim() + '\n');
  const r = spawnSync(game_exe, ['--headless', ...(script.includes('screenshot') ? [] : ['--no-render']), '--data', data, '--script', step + '.ks',
                                 '--set', `server_directory=http://127.0.0.1:${port}/`,
                                 ...(player === 'ali' ? ['--set', 'test_mode=1'] : [])],
                      {cwd: dir, encoding: 'utf8', timeout: 60000,
                       env: {...process.env, XDG_CONFIG_HOME: path.join(dir, 'config'), SDL_AUDIODRIVER: 'dummy',
                             SDL_VIDEODRIVER: 'dummy'}});
  if (r.error) throw new Error(`the game of ${player}: ${r.error.message}`);
  fs.writeFileSync(step + '.out', r.stdout + r.stderr);
  if (r.status !== 0) throw new Error(`the game of ${player} in ${step}.ks: exit ${r.status}\n${r.stdout}${r.stderr}`);
  return r.stdout.split('\n').filter((l) => l !== '');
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
  const games = path.join(dir, 'games');
  fs.mkdirSync(games);
  let server = null, browser = null;
  try {
    const added = command(db, ['operator', 'add', 'sara'], password + '\n');
    check(added.status === 0, engine + ': operator add reads the password from standard input: ' + added.stderr);
    const sql = pg ? pg.sql : (q) => spawnSync('sqlite3', [db], {input: q, encoding: 'utf8'});
    seed(sql, !!pg);
    server = await start_server(db);
    const play = (player, script, save) => game(games, player, script, server.port, save);
    const past_tutorial = ['tutorial=11', 'achievement_active=1', 'xp_next=100000', 'money=1000'];
    const ali_save = [...past_tutorial, 'best_score=12', `user_id="${named}"`];
    const them_save = [...past_tutorial, `user_id="${nameless}"`];

    // ali's game registers its name on the leaderboard screen, and closes: its save goes up.
    play('ali', `
frames 1
answer ali
tap menu_leaderboard
frames 30
expect player.php_name == ali
expect transient.message == ثبت نام شما با موفقیت انجام شد
tap ui_message_ok
frames 2
close`, ali_save);
    // The player without a name logs in once, and closes.
    const first = play('them', `
frames 200
expect scene == room_menu
expect player.php_name ==
get player.money
close`, them_save);
    check(first[0] === '1000', engine + ': the nameless player starts with 1000 coins: ' + first);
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
    // A form of the page found by a field's value, filled with a reason and sent.
    const send_with_reason = async (selector, reason) => {
      const field = await page.$(selector);
      check(field !== null, engine + ': the page has ' + selector);
      const form = await field.evaluateHandle((i) => i.form);
      await form.$eval('input[name=reason]', (i, r) => { i.value = r; }, reason);
      await Promise.all([page.waitForNavigation(), form.evaluate((f) => f.requestSubmit())]);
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
    const routes = await page.$eval('#routes', (t) => t.textContent);
    check(routes.includes('save.php'), engine + ': today counts the games\' requests by route: ' + routes);
    await shot('today');

    await page.goto(server.console + 'players?q=al');
    check(await page.$('#found a[href="/console/player?id=ali"]') !== null, engine + ': the search finds the name ali\'s game registered');
    await shot('players');
    await page.goto(server.console + 'player?id=forger');
    check(await page.evaluate(() => document.querySelectorAll('img').length === 0 && document.querySelectorAll('script').length === 0 &&
                              document.body.textContent.includes('<script>alert(1)</script>') &&
                              document.body.textContent.includes('"><img src=x onerror=alert(2)>')),
          engine + ': what the player wrote is shown as text');
    await shot('player-hostile');
    await page.goto(server.console + 'player?id=ali');
    await page.select('#grant select[name=kind]', 'coins');
    await page.type('#grant input[name=amount]', '3000');
    await page.type('#grant input[name=reason]', 'lost coins in a crash');
    await shot('player');
    await submit('#grant');
    check(await page.$('#done') !== null, engine + ': 3000 coins granted to ali');

    // ali's game is paid as it opens the leaderboard, once: opening it again pays nothing. The board
    // still shows the forged score on top.
    const paid = play('ali', `
frames 1
get player.money
tap menu_leaderboard
frames 30
get player.money
expect transient.message == شما 3,000 سکه به عنوان هدیه دریافت کردید
tap ui_message_ok
frames 700
expect scene == room_leaderboard
get transient.Name_0
key back
frames 2
expect scene == room_menu
tap menu_leaderboard
frames 60
get player.money
get player.reward1_cashed
close`);
    check(paid[0] === '1000' && paid[1] === '4000', engine + ': ali\'s game is paid 3000 coins on its leaderboard: ' + paid);
    check(paid[2] === 'forger', engine + ': ... whose top row is still the forged score');
    check(paid[3] === '4000' && paid[4] === '3000', engine + ': ... and opening it again pays nothing: ' + paid);

    await page.goto(server.console + 'player?id=' + nameless);
    await page.type('#grant input[name=amount]', '3000');
    await page.type('#grant input[name=reason]', 'never registered a name');
    await submit('#grant');
    check(await page.$('#done') !== null, engine + ': 3000 coins granted to a player without a name');
    // Its game is paid at its next login, and a start after that pays nothing.
    const login_paid = play('them', `
frames 200
get player.money
expect transient.message == شما 3,000 سکه به عنوان هدیه دریافت کردید
tap ui_message_ok
frames 30
close`);
    check(login_paid[0] === '4000', engine + ': the nameless player\'s game is paid 3000 coins at its next login: ' + login_paid);
    const again = play('them', `
frames 200
get player.money
close`);
    check(again[0] === '4000', engine + ': ... once: ' + again);

    await page.goto(server.console + 'board');
    await shot('board');
    await send_with_reason('#board form input[value="forger"]', 'a score no run reaches');
    check(await page.$('#done') !== null, engine + ': forger banned');

    // A bad round on ali's game, closed: its copy of 10 coins goes up over the one of 4000.
    play('ali', `
frames 60
set player.money 10
frames 2
close`);
    await page.goto(server.console + 'player?id=ali');
    const copies = await page.$$eval('#saves tr', (rows) => rows.slice(1).map((r) => r.children[4].textContent));
    check(copies[0] === '۱۰' && copies.includes('۴٬۰۰۰'), engine + ': the player page lists the game\'s copies: ' + copies);
    await shot('player-copies');
    const generation = await page.$$eval('#saves tr', (rows) => {
      const row = rows.slice(1).find((r) => r.children[4].textContent === '۴٬۰۰۰' && r.querySelector('form'));
      return row.querySelector('input[name=generation]').value;
    });
    await send_with_reason(`form[action="/console/restore"] input[name=generation][value="${generation}"]`,
                           'the player lost coins in a bad round');
    check(await page.$('#done') !== null, engine + ': the copy of 4000 coins restored');

    // ali's game takes the restored copy at its next start, with the board saying so; its leaderboard no
    // longer shows the banned score.
    const restored = play('ali', `
frames 400
get player.money
expect transient.message == پشتیبانی بازی، بازی ذخیره شده ات رو برگردوند
screenshot ${path.join(dir, 'game-restored.png')}
tap ui_message_ok
frames 10
tap menu_leaderboard
frames 60
get transient.php_list_size
get transient.Name_0
get transient.Name_1
screenshot ${path.join(dir, 'game-board.png')}
close`);
    check(restored[0] === '4000', engine + ': ali\'s game takes the restored copy at its start: ' + restored);
    check(Number(restored[1]) >= 1 && !restored.slice(2).includes('forger') && restored.slice(2).includes('honest'),
          engine + ': ... and its next leaderboard no longer shows the forged score: ' + restored);

    await page.goto(server.console + 'audit');
    const actions = await page.$$eval('#audit tr td:nth-child(3)', (tds) => tds.map((t) => t.textContent));
    const reasons = await page.$eval('#audit', (t) => t.textContent);
    check(['grant', 'ban', 'restore'].every((a) => actions.includes(a)) && actions.filter((a) => a === 'grant').length === 2 &&
          ['lost coins in a crash', 'never registered a name', 'a score no run reaches', 'the player lost coins in a bad round']
            .every((r) => reasons.includes(r)),
          engine + ': the audit log shows the two grants, the ban and the restore with their reasons');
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
