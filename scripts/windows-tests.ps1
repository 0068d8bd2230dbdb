# Runs, on Windows, every test program that the Linux job built, from the
# folder that gather-windows made, where they find their files beside
# themselves:
#   windows-tests.ps1 -Artifact ARTIFACT_DIR -Results RESULTS_DIR [-TimeoutSeconds N]
# The work is the runner's (tests/support/runner.cpp, tested under Wine):
# each program runs through the launcher with a user's rights, is killed
# with everything it started when it outlives the timeout, and is reported
# whatever happened to the others, in RESULTS_DIR\summary.txt, the log
# and the job's step summary.  This script only calls it, and writes a
# line of its own when the runner itself could not finish.
param([string]$Artifact, [string]$Results, [int]$TimeoutSeconds = 600)
# GitHub's pwsh steps make every error stop the script; here none may skip
# the summary.
$ErrorActionPreference = 'Continue'
New-Item -ItemType Directory -Force -Path $Results | Out-Null
$summary = Join-Path $Results 'summary.txt'
Remove-Item -LiteralPath $summary -Force -ErrorAction SilentlyContinue
$runner = Join-Path $Artifact 'runner.exe'
$status = $null
try {
  & $runner --timeout $TimeoutSeconds $Artifact $Results
  $status = $LASTEXITCODE
} catch {
  Write-Output "cannot run ${runner}: $_"
}
# The runner ends with 0 or 1; anything else (or nothing) means that it
# could not finish, and its summary, if any, stops short.
if ($status -ne 0 -and $status -ne 1) {
  $text = "the runner ($runner) ended with status $status; the summary above it, if any, is incomplete"
  Add-Content -LiteralPath $summary -Value $text
  Write-Output $text
  if ($env:GITHUB_STEP_SUMMARY) {
    Add-Content -LiteralPath $env:GITHUB_STEP_SUMMARY -Value "## Windows tests`n`n$text"
  }
  $status = 1
}
exit $status
