# Runs, on Windows, every test program that the Linux job built, from the
# folder that gather-windows made, where they find their files beside
# themselves:
#   windows-tests.ps1 ARTIFACT_DIR RESULTS_DIR
# Each program's GoogleTest XML and output go to RESULTS_DIR, with a
# summary.  A failure fails the run, and so does a skip whose reason is not
# one of those that only Wine can lift.
param([string]$Artifact, [string]$Results)
$ErrorActionPreference = 'Stop'
New-Item -ItemType Directory -Force -Path $Results | Out-Null
$Results = (Resolve-Path $Results).Path
$expectedSkips = @(
  'not run in one of the Wine worlds of the tests',
  'did not look in the program''s folder for uxtheme.dll'
)
$summary = @()
$bad = 0
foreach ($name in Get-Content (Join-Path $Artifact 'programs.txt')) {
  $program = Join-Path $Artifact $name
  $xml = Join-Path $Results "$name.xml"
  $log = Join-Path $Results "$name.log"
  # Through the launcher, with a user's rights.
  $process = Start-Process -FilePath (Join-Path $Artifact 'launcher.exe') `
    -ArgumentList "`"$program`"", "`"--gtest_output=xml:$xml`"" `
    -WorkingDirectory $Artifact -RedirectStandardOutput $log -NoNewWindow -PassThru
  $null = $process.Handle  # keeps the exit code readable once it has ended
  if (-not $process.WaitForExit(1800000)) {
    $process.Kill()
    $summary += "${name}: did not end within 30 minutes"
    $bad++
    continue
  }
  [xml]$report = Get-Content $xml
  foreach ($case in $report.SelectNodes('//testcase')) {
    $full = "$($case.classname).$($case.name)"
    if ($case.SelectSingleNode('failure')) {
      $summary += "${name}: FAILED $full"
      $bad++
    } elseif ($case.result -eq 'skipped') {
      $why = $case.SelectSingleNode('skipped').message
      if ($expectedSkips | Where-Object { $why -like "*$_*" }) {
        $summary += "${name}: skipped $full ($why)"
      } else {
        $summary += "${name}: UNEXPECTED SKIP $full ($why)"
        $bad++
      }
    }
  }
  $summary += "${name}: exit code $($process.ExitCode), $($report.testsuites.tests) tests"
  if ($process.ExitCode -ne 0) { $bad++ }
}
$summary += "$bad problems"
$summary | Set-Content (Join-Path $Results 'summary.txt')
$summary | ForEach-Object { Write-Output $_ }
if ($bad -ne 0) { exit 1 }
