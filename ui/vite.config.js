import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'

// The shell serves dist/ from its own origin, so assets are addressed from the root ("/assets/…").
export default defineConfig({
  base: '/',
  plugins: [react()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.js'],
    restoreMocks: true,
    // jsdom's first render of a file can take seconds on a busy machine; a slow start is not a failure.
    testTimeout: 20000,
  },
})
