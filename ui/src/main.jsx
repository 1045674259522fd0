import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { AppShell } from './app/AppShell'
import { suppressAutocomplete } from './lib/suppressAutocomplete'
import './styles.css'

suppressAutocomplete()

createRoot(document.getElementById('root')).render(
  <StrictMode>
    <AppShell />
  </StrictMode>,
)
