#!/usr/bin/python3
"""Snakemake's cluster status command for Slurm: prints success, failed or running for a job.

Called as `status.py JOBID` (what `sbatch --parsable` printed: "id" or "id;cluster"). It asks the
controller first (scontrol knows a job until MinJobAge after its end), then the accounting
database (sacct, where the cluster keeps one). A job that ended any other way than COMPLETED is
failed, and its state, exit code and Slurm log go to the error stream, so that the workflow's
error names them. A controller that cannot be reached means "running": the next check asks again.
It always exits 0: Snakemake takes anything else for a broken status command and stops.
"""
import subprocess
import sys

RUNNING = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "REQUEUED",
           "REQUEUE_HOLD", "REQUEUE_FED", "RESIZING", "RESV_DEL_HOLD", "SIGNALING", "STAGE_OUT",
           "STOPPED", "SPECIAL_EXIT", "POWER_UP_NODE", "UPDATE_DB"}


def ask(command):
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=60,
                              stdin=subprocess.DEVNULL)
    except (OSError, subprocess.TimeoutExpired) as e:
        return None, str(e)
    return (done.stdout if done.returncode == 0 else None), done.stderr.strip()


def from_scontrol(job):
    """The job's fields from the controller; {} for a job it no longer knows, None if it
    cannot be asked."""
    out, err = ask(["scontrol", "show", "job", "-o", job])
    if out is None:
        return {} if "Invalid job id" in err else None
    fields = {}
    for word in out.split():
        key, _, value = word.partition("=")
        fields.setdefault(key, value)
    return fields


def from_sacct(job):
    out, _ = ask(["sacct", "-n", "-X", "-P", "-j", job, "--format", "State,ExitCode"])
    if not out or not out.strip():
        return {}
    state, _, code = out.strip().splitlines()[0].partition("|")
    return {"JobState": state, "ExitCode": code}


def main():
    job = sys.argv[1].split(";")[0]
    fields = from_scontrol(job)
    if fields is None:
        print("running")
        return
    if not fields:
        fields = from_sacct(job)
    if not fields:
        print(f"Slurm job {job} is known neither to the controller nor to the accounting",
              file=sys.stderr)
        print("failed")
        return
    state = fields["JobState"].split()[0].rstrip("+")
    if state == "COMPLETED":
        print("success")
    elif state in RUNNING:
        print("running")
    else:
        log = fields.get("StdOut", "")
        print(f"Slurm job {job}: {state}, exit code {fields.get('ExitCode', '?')}"
              + (f", reason {fields['Reason']}" if fields.get("Reason", "None") != "None" else "")
              + (f"; its log: {log}" if log else ""), file=sys.stderr)
        print("failed")


if __name__ == "__main__":
    main()
