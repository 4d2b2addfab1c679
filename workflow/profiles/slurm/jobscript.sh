#!/bin/bash
# properties = {properties}
# Snakemake's job script for the profile. The job runs as this shell -> snakemake -> the rule's
# shell -> the program, with no srun: Slurm's early warning (sbatch --signal=B:TERM@300) comes to
# this shell alone, which hands it on to the job's processes. They run in a process group of their
# own (set -m), which is what the signal goes to (this shell's own group holds Slurm's step daemon,
# which takes a SIGTERM for a cancellation). The subshell and the point's shell outlive it (they
# trap it), snakemake waits for its running job, and the program saves its state and ends. Slurm's
# own SIGTERM at the time limit or at scancel comes to every process of the job, to the same end.
set -m
(trap : TERM; {exec_job}) &
job=$!
trap 'kill -TERM -- "-$job"' TERM
while :; do
    wait "$job"
    status=$?
    kill -0 "$job" 2>/dev/null || exit "$status"
done
