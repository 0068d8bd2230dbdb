# Runs, on Windows, every test program that the Linux job built, from the
# folder that gather-windows made, where they find their files beside
# themselves:
#   windows-tests.ps1 -Artifact ARTIFACT_DIR -Results RESULTS_DIR
# The work is the runner's (tests/support/runner.cpp, tested under Wine):
# each program runs through the launcher with a user's rights, is killed
# with everything it started when it outlives the runner's timeout, and is
# reported whatever happened to the others, in RESULTS_DIR\summary.txt,
# the log and the job's step summary.  This script gives the folders the
# rights that the programs need, heads the step summary, calls the runner,
# and writes a line of its own when the runner itself could not finish.
param([string]$Artifact, [string]$Results)
# GitHub's pwsh steps make every error stop the script; here none may skip
# the summary.
$ErrorActionPreference = 'Continue'
New-Item -ItemType Directory -Force -Path $Results | Out-Null
$summary = Join-Path $Results 'summary.txt'
Remove-Item -LiteralPath $summary -Force -ErrorAction SilentlyContinue

# The programs run as this account with the Administrators group only to
# deny (see launcher.cpp).  What an administrator makes is owned by that
# group, and a folder may grant it alone; so this account itself is given
# what its programs need there: to read the artifact and to write their
# results.
$me = [Security.Principal.WindowsIdentity]::GetCurrent().User.Value
function Grant-Rights([string]$folder, [string]$rights) {
  icacls $folder /grant "*${me}:(OI)(CI)$rights" /Q
  if ($LASTEXITCODE -ne 0) {
    Write-Output "icacls could not give this account the rights $rights on $folder"
  }
}
Grant-Rights $Artifact 'RX'
Grant-Rights $Results 'F'

# The runner's summary, or the line below, goes under this heading.
if ($env:GITHUB_STEP_SUMMARY) {
  Add-Content -LiteralPath $env:GITHUB_STEP_SUMMARY -Value "## Windows tests`n"
}
$runner = Join-Path $Artifact 'runner.exe'
$status = $null
try {
  & $runner $Artifact $Results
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
    Add-Content -LiteralPath $env:GITHUB_STEP_SUMMARY -Value $text
  }
  $status = 1
}
exit $status
