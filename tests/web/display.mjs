// A screen and a sound card for the browsers that need them: an Xvfb on a display number of its own choice
// and a PulseAudio daemon with a null sink, each stopped when the test ends, however it ends.
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const children = new Set();
// Whatever is still running when node leaves (a failed assertion, an uncaught error) goes with it.
process.on('exit', () => { for (const c of children) c.kill('SIGKILL'); });
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(sig, () => process.exit(1));

function keep(child) {
  children.add(child);
  child.once('exit', () => children.delete(child));
  return child;
}

function stopper(child) {
  return () => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const hard = setTimeout(() => child.kill('SIGKILL'), 3000);
    child.once('exit', () => { clearTimeout(hard); resolve(); });
    child.kill('SIGTERM');
  });
}

// Whether a program is on PATH.
export function have(program) {
  return spawnSync('sh', ['-c', 'command -v "$1"', 'sh', program], {stdio: 'ignore'}).status === 0;
}

// Starts an Xvfb screen; resolves to {display: ':N', stop()} once it takes clients. Xvfb picks a free
// display number itself (-displayfd), so tests running side by side never meet.
export function start_xvfb(width = 1280, height = 1024) {
  return new Promise((resolve, reject) => {
    const child = keep(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', width + 'x' + height + 'x24',
                                      '-nolisten', 'tcp', '-noreset'],
                             {stdio: ['ignore', 'ignore', 'pipe', 'pipe']}));
    let err = '', said = '';
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('Xvfb did not start\n' + err)); }, 15000);
    child.stderr.on('data', (d) => { err += d; });
    child.stdio[3].on('data', (d) => {
      said += d;
      const m = /^(\d+)\n/.exec(said);
      if (!m) return;
      clearTimeout(timer);
      resolve({display: ':' + m[1], stop: stopper(child)});
    });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error('Xvfb ended with ' + code + '\n' + err)); });
  });
}

// Starts a PulseAudio daemon of our own with a null sink, its socket in dir; resolves to
// {server: 'unix:…', stop()} once the socket answers. A browser's AudioContext only runs with a sound server.
export function start_pulse(dir) {
  fs.mkdirSync(path.join(dir, 'runtime'), {recursive: true, mode: 0o700});
  const socket = path.join(dir, 'pulse.sock');
  fs.rmSync(socket, {force: true});
  const env = {...process.env, HOME: dir, XDG_RUNTIME_DIR: path.join(dir, 'runtime'), XDG_CONFIG_HOME: dir};
  delete env.DISPLAY;
  const child = keep(spawn('pulseaudio', ['--daemonize=no', '--exit-idle-time=-1', '-n', '--disable-shm=yes',
                                          '--use-pid-file=no', '--load=module-null-sink',
                                          '--load=module-native-protocol-unix auth-anonymous=1 socket=' + socket],
                           {stdio: ['ignore', 'ignore', 'pipe'], env}));
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((resolve, reject) => {
    const until = Date.now() + 15000;
    const look = () => {
      if (child.exitCode !== null) return reject(new Error('pulseaudio ended with ' + child.exitCode + '\n' + err));
      if (fs.existsSync(socket)) return resolve({server: 'unix:' + socket, stop: stopper(child)});
      if (Date.now() > until) { child.kill('SIGKILL'); return reject(new Error('pulseaudio made no socket\n' + err)); }
      setTimeout(look, 50);
    };
    look();
  });
}

// Starts a program that stays with the test (a WebDriver server); its output is kept for a failure's report.
export function start_child(program, args, env) {
  const child = keep(spawn(program, args, {stdio: ['ignore', 'pipe', 'pipe'], env}));
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  return {child, output: () => out, stop: stopper(child)};
}
