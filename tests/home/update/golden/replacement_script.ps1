$ErrorActionPreference = 'Stop'
# Журнал — если его можно вести; без него замена идёт так же.
try { Start-Transcript -Path 'C:\T\quenla-obnovlenie.log' -Force | Out-Null } catch {}
$arhiv = 'C:\T\obnovlenie\quenla-pos-13.zip'
$papka = 'C:\Kasa'
$exe = 'C:\Kasa\quenla_pos.exe'
$rezerv = 'C:\T\quenla-prezhnyaya'
$rezervGotov = $false
$replaced = $false

# Прежние файлы — на место, если копия цела; сбой записывается, и скрипт идёт дальше.
function Restore-Backup {
  if (-not $rezervGotov) { return }
  try {
    Copy-Item -Path (Join-Path $rezerv '*') -Destination $papka -Recurse -Force
    Write-Output 'restored'
  } catch {
    Write-Output "restore failed: $_"
  }
}

# Запуск кассы: $till — её процесс, или $null, если она не запустилась.
$till = $null
function Start-Till {
  try {
    $script:till = Start-Process -FilePath $exe -WorkingDirectory $papka -PassThru
    $null = $script:till.Handle
  } catch {
    $script:till = $null
    Write-Output "start failed: $_"
  }
}

# Ждём, пока касса закроется: её файлы заняты, пока она работает.
try { Wait-Process -Id 4242 -Timeout 60 -ErrorAction SilentlyContinue } catch {}
Start-Sleep -Milliseconds 700
$stillRunning = $false
try { $stillRunning = [bool](Get-Process -Id 4242 -ErrorAction SilentlyContinue) } catch {}

if ($stillRunning) {
  # Касса не закрылась: её файлы не трогаем.
  Write-Output 'till still running'
} else {
  try {
    if (Test-Path -LiteralPath $rezerv) { Remove-Item -LiteralPath $rezerv -Recurse -Force }
    Copy-Item -LiteralPath $papka -Destination $rezerv -Recurse -Force
    $rezervGotov = $true
    Expand-Archive -LiteralPath $arhiv -DestinationPath $papka -Force
    $replaced = $true
    Write-Output 'zameneno'
  } catch {
    Write-Output "sboj: $_"
    # Откат: прежние файлы — на место.
    Restore-Backup
  }
}

# Касса запускается в любом случае — новая или прежняя.
Start-Till
if ($replaced) {
  # Новая сборка, что не запустилась или упала в первые 20 с, откатывается, и запускается прежняя.
  $failed = $true
  if ($till) {
    try { $failed = $till.WaitForExit(20000) -and $till.ExitCode -ne 0 } catch {}
  }
  if ($failed) {
    Write-Output 'new build did not start'
    Restore-Backup
    Start-Till
  }
}
try { Remove-Item -LiteralPath $arhiv -Force -ErrorAction SilentlyContinue } catch {}
try { Stop-Transcript | Out-Null } catch {}
