// The material table with 500, 2,000 and 10,000 spools, measured inside the page in headless
// Chromium: the time from the click on "Material" until the rows in view are painted, the time of a
// sort click until the re-sorted rows are painted, and the page's element count. The click's floor
// is the page's own get_spools call: one round trip through the bridge is timed alone just before,
// and the click's time without it is the page's own share. The goals are growth ratios from 500 to
// 10,000 spools, printed at the end.
//
// Then the template picker of a new spool's editor, with the shipped catalogue and with a generated
// one of 5,000 templates, each beside 500 spools: the time from the
// click on "Vorlage auswählen" until its list is painted, the page's own work in it (until the
// list is in the document and laid out), the same click with the editor backdrop's blur switched
// off (what is left when the compositor need not blur the window behind the editor in software),
// and its floor, one get_custom_templates round trip alone.
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { fillSpoolDb } from './spool_db.mjs'
import { localDir, navigate, openApp, openBrowser, settle } from './tests/harness.mjs'

const SIZES = [500, 2000, 10000]
const ROUNDS = 7
const build = process.env.VELMORA_BUILD
if (!build) throw new Error('run through tests/e2e/bench (VELMORA_BUILD unset)')

// In the page: resolves after the frame that shows `done()` true has been painted (a frame callback
// runs before its frame's paint, so the second one after the state is seen runs once it is on screen).
const PAGE_HELPERS = `
  window.__benchPainted = (done) => new Promise((resolve) => {
    const check = () => (done() ? requestAnimationFrame(() => requestAnimationFrame(resolve)) : requestAnimationFrame(check))
    check()
  })
  // The rows in view are there: spool rows reach the bottom of the scrolling page, or every row is in.
  window.__benchRowsInView = (count) => {
    const rows = document.querySelectorAll('.spool-table tbody tr.spool-row')
    if (rows.length === 0) return false
    if (rows.length >= count) return true
    const scroller = document.querySelector('.page-content')
    return rows[rows.length - 1].getBoundingClientRect().bottom >= scroller.getBoundingClientRect().bottom
  }
`

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const spread = (xs) => `${Math.min(...xs).toFixed(1)}–${Math.max(...xs).toFixed(1)}`

async function measureSize(page, count) {
  fillSpoolDb({ build, count, local: localDir })
  const open = []
  const own = []
  const sort = []
  const fetches = []
  let elements = 0
  for (let round = 0; round < ROUNDS; round++) {
    await navigate(page, 'Übersicht')
    await page.evaluate(PAGE_HELPERS)
    const opened = await page.evaluate(async (n) => {
      const t = performance.now()
      const list = await window.__VELMORA__.invoke('get_spools', {})
      const fetchMs = performance.now() - t
      if (list.length !== n) throw new Error(`expected ${n} spools, the core has ${list.length}`)
      const link = [...document.querySelectorAll('.sidebar .nav-item')].find((el) => el.textContent.includes('Material'))
      const start = performance.now()
      link.click()
      await window.__benchPainted(() => window.__benchRowsInView(n))
      return { open: performance.now() - start, fetch: fetchMs, elements: document.getElementsByTagName('*').length }
    }, count)
    open.push(opened.open)
    fetches.push(opened.fetch)
    own.push(opened.open - opened.fetch)
    elements = opened.elements
    // A sort click on "Material" (each visit starts sorted by manufacturer): every spool re-sorted.
    const sorted = await page.evaluate(async () => {
      const header = [...document.querySelectorAll('.spool-table th.sortable')].find((th) => th.textContent.startsWith('Material'))
      const start = performance.now()
      header.click()
      await window.__benchPainted(() => header.querySelector('.sort-icon.active')?.textContent === '▲')
      return performance.now() - start
    })
    sort.push(sorted)
  }
  return { count, open, own, sort, fetches, elements }
}

// In the page, with the new spool's editor open: one opening of the picker, closed again after.
async function openPickerOnce(page) {
  return page.evaluate(async () => {
    const button = document.querySelector('.btn-select-filament')
    // As a pointer click would: the button takes the focus first, so no caret blinks meanwhile.
    button.focus()
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
    let laidOut = 0
    const start = performance.now()
    const observer = new MutationObserver(() => {
      const list = document.querySelector('.template-list')
      if (laidOut || !list?.querySelector('.template-item')) return
      list.getBoundingClientRect()
      laidOut = performance.now() - start
    })
    observer.observe(document.body, { childList: true, subtree: true })
    button.click()
    await window.__benchPainted(() => document.querySelector('.template-list .template-item'))
    const painted = performance.now() - start
    observer.disconnect()
    return { painted, laidOut, items: document.querySelectorAll('.template-item').length }
  })
}

// Waits until the editor's opening animation has ended and two frames have been drawn since.
async function settleEditor(page) {
  await page.evaluate(async () => {
    await Promise.all(document.getAnimations().map((animation) => animation.finished))
    await window.__benchPainted(() => true)
  })
}

const NO_BLUR = '.modal-backdrop { backdrop-filter: none !important; }'

// A resource folder whose seed catalogue has 5,000 templates: 25 makers, 5 materials, 2 diameters,
// 20 colours, the last material in two colours.
function generatedCatalogue() {
  const resources = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-bench-seeds-'))
  const folder = path.join(resources, 'filaments')
  fs.mkdirSync(folder)
  const materials = ['PLA', 'PETG', 'ABS', 'ASA', 'TPU']
  const hex = (n) => n.toString(16).padStart(2, '0')
  for (let m = 0; m < 25; m++) {
    const records = []
    for (const [k, material] of materials.entries()) {
      for (const diameter of [1.75, 2.85]) {
        for (let c = 0; c < 20; c++) {
          const color = `#${hex((c * 37) % 256)}${hex((k * 53) % 256)}${hex((m * 97) % 256)}`
          records.push({
            manufacturer: `Maker ${m + 1}`,
            color_name_en: `Colour ${c}`,
            color_name_de: `Farbe ${c}`,
            color_hex: color,
            color_code: `M${m}-${k * 100 + c}`,
            material,
            diameter,
            empty_weight: 200 + m,
            initial_weight: 1000,
            ...(k === materials.length - 1 ? { colors: [color, '#ffffff'] } : {}),
          })
        }
      }
    }
    fs.writeFileSync(path.join(folder, `maker_${m}.json`), JSON.stringify(records))
  }
  return resources
}

async function measurePicker(page, resources = build) {
  fillSpoolDb({ build, count: 500, local: localDir, resources })
  await navigate(page, 'Material')
  await page.evaluate(PAGE_HELPERS)
  const result = { painted: [], laidOut: [], plain: [], fetches: [], items: 0, templates: 0 }
  for (let round = 0; round < ROUNDS; round++) {
    await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
    await settle(page)
    await settleEditor(page)
    const fetched = await page.evaluate(async () => {
      const t = performance.now()
      const list = await window.__VELMORA__.invoke('get_custom_templates', {})
      return { ms: performance.now() - t, count: list.length }
    })
    if (fetched.count === 0) throw new Error('the catalogue has no templates')
    result.fetches.push(fetched.ms)
    result.templates = fetched.count
    await settleEditor(page)
    const opened = await openPickerOnce(page)
    result.painted.push(opened.painted)
    result.laidOut.push(opened.laidOut)
    result.items = opened.items
    await page.keyboard.press('Escape')
    await page.locator('.template-overlay-container').waitFor({ state: 'detached' })
    // The same opening once more, the backdrop's blur switched off.
    const style = await page.addStyleTag({ content: NO_BLUR })
    await settleEditor(page)
    result.plain.push((await openPickerOnce(page)).painted)
    await page.keyboard.press('Escape')
    await page.locator('.template-overlay-container').waitFor({ state: 'detached' })
    await style.evaluate((element) => element.remove())
    await page.keyboard.press('Escape')
    await page.locator('.modal-container').waitFor({ state: 'detached' })
  }
  return result
}

const { page, close } = await openBrowser()
await openApp(page)
const results = []
for (const count of SIZES) {
  const r = await measureSize(page, count)
  results.push(r)
  console.log(
    `material table, ${String(count).padStart(5)} spools: click to painted rows ${median(r.open).toFixed(1)} ms (${spread(r.open)}), ` +
      `sort click ${median(r.sort).toFixed(1)} ms (${spread(r.sort)}), get_spools round trip alone ` +
      `${median(r.fetches).toFixed(1)} ms (the page's own share of the click ${median(r.own).toFixed(1)} ms), ` +
      `${r.elements} elements in the page (medians of ${ROUNDS})`,
  )
}
const seeds = generatedCatalogue()
try {
  for (const resources of [build, seeds]) {
    const picker = await measurePicker(page, resources)
    console.log(
      `template picker, ${String(picker.templates).padStart(4)} templates, ${picker.items} entries drawn: click to painted list ` +
        `${median(picker.painted).toFixed(1)} ms (${spread(picker.painted)}), the page's own work until the list is laid out ` +
        `${median(picker.laidOut).toFixed(1)} ms (${spread(picker.laidOut)}), the same click without the backdrop's blur ` +
        `${median(picker.plain).toFixed(1)} ms (${spread(picker.plain)}); its floor, get_custom_templates round trip alone, ` +
        `${median(picker.fetches).toFixed(1)} ms (medians of ${ROUNDS})`,
    )
  }
} finally {
  fs.rmSync(seeds, { recursive: true, force: true })
}
await close()

const first = results[0]
const last = results.at(-1)
const ratio = (key) => median(last[key]) / median(first[key])
console.log(
  `growth from ${first.count} to ${last.count} spools (goal at most 3×): click to painted rows ${ratio('open').toFixed(2)}×, ` +
    `sort click ${ratio('sort').toFixed(2)}×; its floor, get_spools alone, ${ratio('fetches').toFixed(2)}×, ` +
    `and the click without that round trip ${ratio('own').toFixed(2)}×`,
)
