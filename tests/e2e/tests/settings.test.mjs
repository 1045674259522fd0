import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { test } from 'node:test'
import { assertNoProblems, localDir, navigate, openApp, useBrowser, screenshot } from './harness.mjs'

const browser = useBrowser()

test('makes a backup and shows its name and the backup folder', async () => {
  const { page, problems } = browser
  await openApp(page)
  await navigate(page, 'Einstellungen')
  const folder = page.locator('code.backup-path')
  await folder.waitFor()
  const backupDir = await folder.textContent()
  assert.equal(path.resolve(backupDir), path.resolve(localDir, 'backups'))

  await page.getByRole('button', { name: 'Backup jetzt erstellen', exact: true }).click()
  const status = page.locator('.backup-status', { hasText: '✅ Backup erstellt: ' })
  await status.waitFor()
  const shown = (await status.textContent()).slice('✅ Backup erstellt: '.length)
  const files = fs.readdirSync(backupDir)
  assert.ok(
    files.some((file) => shown === file || shown.endsWith(path.sep + file)),
    `${shown} among ${files.join(', ')}`,
  )
  await screenshot(page, 'settings')
  assertNoProblems(problems)
})
