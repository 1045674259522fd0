// Fills a local data folder with a database of COUNT spools, quickly: the spools are written as a
// legacy "spools.json" and imported by the program's own manual_migrate_json through velmora-invoke,
// in a scratch folder on a memory file system where there is one (the import syncs every row), and
// the finished velmora.db is moved into the folder in one rename, so that a program already running
// on that folder sees either the old database or the new one.
//   node spool_db.mjs BUILD_DIR COUNT LOCAL_DIR
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'

const MATERIALS = ['PLA', 'PETG', 'ABS', 'ASA', 'TPU']

// A mix of what real inventories hold: German names on some, several colours on some, some refills.
export function makeSpools(count) {
  const spools = []
  for (let i = 0; i < count; i++) {
    spools.push({
      id: null,
      manufacturer: `Maker ${i % 13}`,
      name_en: `Spule ${String(i).padStart(5, '0')}`,
      name_de: i % 4 === 0 ? `Deutsch ${i}` : null,
      type: MATERIALS[i % 5],
      color: i % 11 === 0 ? '#FFFFFF' : '#3366cc',
      color_name_en: `Blue ${i % 17}`,
      color_name_de: i % 3 === 0 ? '' : 'Blau',
      color_code: i % 5 === 0 ? `C${i % 97}` : null,
      colors: i % 9 === 0 ? ['#ff0000', '#00ff00', '#0000ff'] : [],
      diameter: 1.75,
      weight_total: 1000,
      weight_empty: 250,
      weight_remaining: (i * 37) % 1000,
      location: `Regal ${i % 7}`,
      in_stock_spools: i % 3,
      in_stock_refills: i % 2,
      price: 19.99,
      purchase_date: '2025-01-31',
    })
  }
  return spools
}

export function fillSpoolDb({ build, count, local, resources = build }) {
  const base = fs.existsSync('/dev/shm') ? '/dev/shm' : os.tmpdir()
  const scratch = fs.mkdtempSync(path.join(base, 'velmora-fill-'))
  try {
    const scratchLocal = path.join(scratch, 'local')
    const scratchRoaming = path.join(scratch, 'roaming')
    fs.mkdirSync(scratchLocal)
    fs.mkdirSync(scratchRoaming)
    fs.writeFileSync(path.join(scratchLocal, 'spools.json'), JSON.stringify(makeSpools(count)))
    const out = execFileSync(
      path.join(build, 'velmora-invoke'),
      ['--local', scratchLocal, '--roaming', scratchRoaming, '--resources', resources, '--startup',
        ...(count > 0 ? ['manual_migrate_json'] : ['get_spools'])],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] },
    )
    const answer = JSON.parse(out.trim().split('\n').at(-1))
    if (!('ok' in answer)) throw new Error(`filling ${count} spools failed: ${answer.err}`)
    fs.mkdirSync(local, { recursive: true })
    const staged = path.join(local, 'velmora.db.filling')
    fs.copyFileSync(path.join(scratchLocal, 'velmora.db'), staged)
    fs.renameSync(staged, path.join(local, 'velmora.db'))
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true })
  }
}

if (process.argv[1] === import.meta.filename) {
  const [build, count, local] = process.argv.slice(2)
  if (!build || !count || !local) {
    console.error('usage: node spool_db.mjs BUILD_DIR COUNT LOCAL_DIR')
    process.exit(2)
  }
  fillSpoolDb({ build: path.resolve(build), count: Number(count), local: path.resolve(local) })
}
