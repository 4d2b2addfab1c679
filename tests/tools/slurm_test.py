"""The workflow on a Slurm cluster of one node, through workflow/profiles/slurm, run by ctest.

The test brings up a cluster of its own in a temporary directory (munged with a key of its own,
slurmctld and slurmd on free ports, one slurm.conf), runs a quick grid through the profile and
stops the daemons it started. It takes root (the daemons run as root) and Debian's slurmctld,
slurmd, slurm-client and munge (scripts/test.sh installs them); without them it is skipped. It
is skipped too, with slurmd's own words, where slurmd cannot run on this host: without a cgroup
file system (many containers and chroots) or with cgroups laid out as slurmd does not support.

The program is named by the environment variable WFTRAITS_BIN.
"""
import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from run_record_fixture import sorted_records, write_fault_wrapper

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get("WFTRAITS_BIN", os.path.join(ROOT, "build", "wftraits"))
SNAKEFILE = os.path.join(ROOT, "workflow", "Snakefile")
PROFILE = os.path.join(ROOT, "workflow", "profiles", "slurm")
DAEMONS = ("munged", "slurmctld", "slurmd")
CLIENTS = ("sbatch", "scontrol", "sinfo", "squeue", "scancel", "mungekey")
# A guard, not a measure: a workflow that still waits after this long waits on a lost job.
WORKFLOW_GUARD_SECONDS = 300


def missing_tools():
    return [t for t in ("snakemake",) + DAEMONS + CLIENTS
            if not shutil.which(t, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")]


def skip_reason():
    if os.geteuid() != 0:
        return "starting munged, slurmctld and slurmd takes root"
    missing = missing_tools()
    if missing:
        return ("not installed: " + ", ".join(missing) +
                " (Debian's slurmctld, slurmd, slurm-client and munge; scripts/test.sh)")
    return None


# What slurmd says when the host, not the test's configuration, keeps it from starting: it needs
# a cgroup file system at /sys/fs/cgroup laid out as it supports, which no set-up step can mend.
HOST_REFUSALS = re.compile(r"cgroup|Hybrid mode is not supported", re.IGNORECASE)


def host_refusal(log):
    """The lines of a log of slurmd that ended at start-up that say the host cannot run it, or
    None when its end has another cause (the test's own configuration, say)."""
    # The console's "slurmd: " and the log file's time stamp before the same words.
    lines = (re.sub(r"^(\[[^]]*\]\s*|slurmd:\s*)+", "", line.strip()) for line in log.splitlines())
    said = [line for line in lines
            if re.match(r"(error|fatal):", line) and HOST_REFUSALS.search(line)]
    return "; ".join(dict.fromkeys(said)) or None


class HostCannotRunSlurmd(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def memory_mb():
    with open("/proc/meminfo", encoding="utf-8") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) // 1024
    return 0


def time_limit(minutes):
    """A time limit as scontrol shows it."""
    days, minutes = divmod(minutes, 24 * 60)
    return (f"{days}-" if days else "") + f"{minutes // 60:02d}:{minutes % 60:02d}:00"


class Cluster:
    """munged, slurmctld and slurmd of one node, all in one directory."""

    NODE = "wftraitsnode"

    def __init__(self, root):
        self.root = root
        self.daemons = []
        self.cpus = max(2, min(4, os.cpu_count() or 2))
        self.env = dict(os.environ, SLURM_CONF=os.path.join(root, "slurm.conf"))
        self.env["PATH"] = self.env.get("PATH", "") + ":/usr/sbin:/sbin"
        self.env.pop("SNAKEMAKE_PROFILE", None)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write_config(self):
        for folder in ("munge", "state", "spool"):
            os.makedirs(self.path(folder))
        os.chmod(self.root, 0o755)
        os.chmod(self.path("munge"), 0o755)
        host = socket.gethostname().split(".")[0]
        memory = min(4000, memory_mb() - 512)
        settings = {
            "ClusterName": "wftraitstest",
            "SlurmctldHost": f"{host}(127.0.0.1)",
            "SlurmctldPort": free_port(),
            "SlurmdPort": free_port(),
            "SlurmUser": "root",
            "SlurmdUser": "root",
            "AuthType": "auth/munge",
            "AuthInfo": "socket=" + self.path("munge", "munge.socket.2"),
            "CredType": "cred/munge",
            "StateSaveLocation": self.path("state"),
            "SlurmdSpoolDir": self.path("spool"),
            "SlurmctldPidFile": self.path("slurmctld.pid"),
            "SlurmdPidFile": self.path("slurmd.pid"),
            "SlurmctldLogFile": self.path("slurmctld.log"),
            "SlurmdLogFile": self.path("slurmd.log"),
            "ProctrackType": "proctrack/linuxproc",
            "TaskPlugin": "task/none",
            "SelectType": "select/cons_tres",
            "SelectTypeParameters": "CR_CPU_Memory",
            "JobAcctGatherType": "jobacct_gather/none",
            "AccountingStorageType": "accounting_storage/none",
            "MpiDefault": "none",
            "ReturnToService": 2,
            "MinJobAge": 3600,
            "SchedulerType": "sched/builtin",
        }
        with open(self.path("slurm.conf"), "w", encoding="utf-8") as f:
            for key, value in settings.items():
                f.write(f"{key}={value}\n")
            f.write(f"NodeName={self.NODE} NodeAddr=127.0.0.1 NodeHostname={host} "
                    f"CPUs={self.cpus} RealMemory={memory} State=UNKNOWN\n")
            f.write(f"PartitionName=test Nodes={self.NODE} Default=YES MaxTime=INFINITE "
                    "State=UP\n")
        return memory

    def start_daemon(self, *command):
        log = open(self.path(os.path.basename(command[0]) + ".console"), "w", encoding="utf-8")
        self.daemons.append(subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                             stdout=log, stderr=subprocess.STDOUT,
                                             cwd=self.root))
        log.close()

    def start(self):
        subprocess.run(["mungekey", "--create", "--keyfile", self.path("munge", "munge.key")],
                       check=True, env=self.env, capture_output=True)
        self.start_daemon("munged", "-F", "--key-file", self.path("munge", "munge.key"),
                          "--socket", self.path("munge", "munge.socket.2"),
                          "--pid-file", self.path("munge", "munged.pid"),
                          "--log-file", self.path("munge", "munged.log"),
                          "--seed-file", self.path("munge", "munged.seed"))
        self.wait_for(lambda: os.path.exists(self.path("munge", "munge.socket.2")), "munged")
        self.start_daemon("slurmctld", "-D", "-i", "-f", self.path("slurm.conf"))
        self.wait_for(lambda: self.ask("scontrol", "ping").find("is UP") >= 0, "slurmctld")
        self.start_daemon("slurmd", "-D", "-N", self.NODE, "-f", self.path("slurm.conf"))
        self.wait_for(lambda: self.ask("sinfo", "-h", "-n", self.NODE, "-o", "%T").strip()
                      in ("idle", "mixed", "allocated"), "slurmd")

    def slurmd_log(self):
        text = ""
        for name in (self.path("slurmd.console"), self.path("slurmd.log")):
            if os.path.exists(name):
                with open(name, encoding="utf-8", errors="replace") as f:
                    text += f.read()
        return text

    def ask(self, *command):
        done = subprocess.run(command, env=self.env, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=60)
        return done.stdout if done.returncode == 0 else ""

    def wait_for(self, ready, what):
        for _ in range(120):
            if ready():
                return
            for daemon in self.daemons:
                if daemon.poll() is not None:
                    reason = daemon.args[0] == "slurmd" and host_refusal(self.slurmd_log())
                    if reason:
                        raise HostCannotRunSlurmd(f"slurmd cannot run on this host: {reason}")
                    raise RuntimeError(f"{daemon.args[0]} ended ({daemon.returncode}):\n" +
                                       self.logs())
            time.sleep(0.5)
        raise RuntimeError(f"{what} did not come up:\n" + self.logs())

    def logs(self):
        text = []
        for name in sorted(glob.glob(self.path("*.console")) + glob.glob(self.path("*.log")) +
                           glob.glob(self.path("munge", "*.log"))):
            with open(name, encoding="utf-8", errors="replace") as f:
                text.append(f"== {name}\n" + "".join(f.readlines()[-30:]))
        return "\n".join(text)

    def job(self, job_id):
        """The controller's fields of a job."""
        fields = {}
        for word in self.ask("scontrol", "show", "job", "-o", str(job_id)).split():
            key, _, value = word.partition("=")
            fields.setdefault(key, value)
        return fields

    def stop(self):
        """Cancels what is left in the queue, then ends the daemons this cluster started,
        slurmd first."""
        if self.daemons and self.daemons[-1].poll() is None:
            subprocess.run(["scancel", "--full", "--partition", "test"], env=self.env,
                           capture_output=True, timeout=60)
            for _ in range(60):
                if not self.ask("squeue", "-h").strip():
                    break
                time.sleep(0.5)
        for daemon in reversed(self.daemons):
            if daemon.poll() is None:
                daemon.send_signal(signal.SIGTERM)
                try:
                    daemon.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    daemon.kill()
                    daemon.wait()
        self.daemons = []


class HostRefusalTest(unittest.TestCase):
    def test_slurmd_ended_by_the_host_is_told_from_one_ended_by_its_configuration(self):
        cases = [
            ("slurmd: error: No filesystem mounted on /sys/fs/cgroup\n"
             "slurmd: error: slurmd initialization failed\n",
             "error: No filesystem mounted on /sys/fs/cgroup"),
            ("[2026-12-31T15:51:03.762] fatal: Hybrid mode is not supported. Mounted cgroups "
             "are: 9:name=systemd:/\nslurmd: fatal: Hybrid mode is not supported. Mounted "
             "cgroups are: 9:name=systemd:/\n",
             "fatal: Hybrid mode is not supported. Mounted cgroups are: 9:name=systemd:/"),
            ("slurmd: error: can't stat /sys/fs/cgroup/systemd/: No such file or directory\n"
             "slurmd: error: Unable to initialize cgroup plugin\n",
             "error: can't stat /sys/fs/cgroup/systemd/: No such file or directory; "
             "error: Unable to initialize cgroup plugin"),
            # The test's own faults are failures, not skips.
            ("slurmd: fatal: Unable to determine this slurmd's NodeName\n", None),
            ("slurmd: debug: cgroup/v1: init: Cgroup v1 plugin loaded\n"
             "slurmd: error: Error binding slurm stream socket: Address already in use\n", None),
        ]
        for log, reason in cases:
            self.assertEqual(host_refusal(log), reason, log)


@unittest.skipIf(skip_reason(), skip_reason())
class SlurmWorkflowTest(unittest.TestCase):
    POINTS = [-1, 0, 1, 2, 3]

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="wftraits_slurm_")
        os.chmod(cls.root, 0o755)  # munged wants every folder above its socket open to all
        cls.cluster = Cluster(os.path.join(cls.root, "cluster"))
        os.makedirs(cls.cluster.root)
        if cls.cluster.write_config() < 1200:
            shutil.rmtree(cls.root)
            raise unittest.SkipTest("the machine has too little memory for the test's node")
        try:
            cls.cluster.start()
        except HostCannotRunSlurmd as e:
            cls.cluster.stop()
            shutil.rmtree(cls.root)
            raise unittest.SkipTest(str(e))
        except BaseException:
            cls.cluster.stop()
            shutil.rmtree(cls.root)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.cluster.stop()
        shutil.rmtree(cls.root)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="run_", dir=self.root)
        self.settings = {"program": PROGRAM, "fit_type": 0, "g_m": 0, "g_list": "[4, 16]",
                         "c_list": "[20, 2]", "tail": "grid.csv", "points": "-1,0-3",
                         "seed": 29, "quick": "true"}

    def snakemake(self, env=None):
        config = os.path.join(self.dir, "config.yaml")
        with open(config, "w", encoding="utf-8") as f:
            for key, value in self.settings.items():
                f.write(f"{key}: {value}\n")
        try:
            return subprocess.run(["snakemake", "-s", SNAKEFILE, "--configfile", config,
                                   "--profile", PROFILE, "--jobs", "4"],
                                  cwd=self.dir, env=env or self.cluster.env,
                                  capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                  timeout=WORKFLOW_GUARD_SECONDS)
        except subprocess.TimeoutExpired as e:
            self.fail(f"snakemake still waited after {WORKFLOW_GUARD_SECONDS} s:\n"
                      f"{e.stdout}\n{e.stderr}\n{self.cluster.logs()}")

    def slurm_jobs(self):
        """Slurm job id -> (rule, point or None) of every Slurm log in logs/."""
        return {job_id: (rule, point) for job_id, (rule, point, _) in self.slurm_logs().items()}

    def slurm_logs(self):
        """Slurm job id -> (rule, point or None, the log's text) of every Slurm log in logs/."""
        jobs = {}
        for name in glob.glob(os.path.join(self.dir, "logs", "slurm_*.log")):
            rule, job_id = re.fullmatch(r"slurm_(\w+)_(\d+)\.log",
                                        os.path.basename(name)).groups()
            with open(name, encoding="utf-8") as f:
                text = f.read()
            point = re.search(r"wildcards: tail=p(-?\d+)_", text)
            jobs[int(job_id)] = (rule, int(point.group(1)) if point else None, text)
        return jobs

    def test_every_point_runs_as_a_slurm_job_and_the_merge_equals_one_run(self):
        done = self.snakemake()
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr + self.cluster.logs())

        # Every point and the merge were jobs of the cluster, and each ended COMPLETED with the
        # CPU, memory and time the workflow asked for.
        logs = self.slurm_logs()
        jobs = self.slurm_jobs()
        self.assertEqual(sorted(p for rule, p in jobs.values() if rule != "merge"), self.POINTS,
                         done.stderr)
        self.assertEqual([r for r, _ in jobs.values()].count("merge"), 1)
        self.assertEqual({r for r, p in jobs.values() if p == -1}, {"expensive_point"})
        for job_id, (rule, point) in jobs.items():
            fields = self.cluster.job(job_id)
            self.assertEqual(fields.get("JobState"), "COMPLETED", (rule, point, fields))
            self.assertEqual(fields.get("JobName"), f"wftraits-{rule}")
            self.assertEqual(fields.get("NumCPUs"), "1")
            self.assertEqual(fields.get("WorkDir"), self.dir)
            asked = dict(re.findall(r"\b(mem_mb|runtime)=(\d+)", logs[job_id][2]))
            self.assertEqual(fields.get("MinMemoryNode"), asked["mem_mb"] + "M", rule)
            self.assertEqual(fields.get("TimeLimit"), time_limit(int(asked["runtime"])), rule)
            if rule != "merge":  # at least the quick schedule's estimate and memory of N genomes
                self.assertGreaterEqual(int(asked["runtime"]), 10)
                self.assertGreaterEqual(int(asked["mem_mb"]), 200)

        # The merged set is what one run of the program writes with the same seed.
        subprocess.run([PROGRAM, "--quick", "-f", "single.csv", "--fit-type", "0", "--g", "0",
                        "--g-list", "4,16", "--c-list", "20,2", "--points", "-1,0-3", "--seed",
                        "29"], cwd=self.dir, check=True, capture_output=True,
                       stdin=subprocess.DEVNULL)
        out = os.path.join(self.dir, "steadystate")
        for kind in ("data", "stat", "dataSE", "statSE"):
            self.assertEqual(
                sorted_records(os.path.join(out, f"{kind}_grid.csv"), kind == "data"),
                sorted_records(os.path.join(out, f"{kind}_single.csv"), kind == "data"), kind)

    def test_a_killed_point_continues_from_its_checkpoint_on_the_rerun(self):
        # Point 1's program is killed (SIGKILL) right after its third checkpoint; the rerun of
        # the workflow submits that point alone again, and it continues where it was killed.
        wrapper = write_fault_wrapper(self.dir, PROGRAM)
        self.settings.update(program=wrapper, checkpoint=0, points='"0-1"')
        # Snakemake 7 asks for the jobs' states every second instead of every ten with CI=true.
        env = dict(self.cluster.env, CI="true")
        done = self.snakemake(env)
        self.assertNotEqual(done.returncode, 0, done.stdout + done.stderr)
        first = self.slurm_jobs()
        killed = [job_id for job_id, (rule, p) in first.items() if p == 1]
        self.assertEqual(len(killed), 1, first)
        self.assertEqual(self.cluster.job(killed[0]).get("JobState"), "FAILED")
        self.assertNotIn("merge", [r for r, _ in first.values()])

        done = self.snakemake(env)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr + self.cluster.logs())
        again = {job_id: job for job_id, job in self.slurm_jobs().items() if job_id not in first}
        self.assertEqual(sorted(p for r, p in again.values() if r != "merge"), [1], again)
        for job_id in again:
            self.assertEqual(self.cluster.job(job_id).get("JobState"), "COMPLETED")
        logs = glob.glob(os.path.join(self.dir, "logs", "point_p1_*.csv.log"))
        self.assertEqual(len(logs), 1)
        with open(logs[0], encoding="utf-8") as f:
            self.assertIn("Point 1 continues from its checkpoint", f.read())
        out = os.path.join(self.dir, "steadystate")
        self.assertEqual(glob.glob(os.path.join(out, ".work_*")), [])
        subprocess.run([PROGRAM, "--quick", "-f", "single.csv", "--fit-type", "0", "--g", "0",
                        "--g-list", "4,16", "--c-list", "20,2", "--points", "0-1", "--seed",
                        "29"], cwd=self.dir, check=True, capture_output=True,
                       stdin=subprocess.DEVNULL)
        for kind in ("data", "stat", "dataSE", "statSE"):
            self.assertEqual(
                sorted_records(os.path.join(out, f"{kind}_grid.csv"), kind == "data"),
                sorted_records(os.path.join(out, f"{kind}_single.csv"), kind == "data"), kind)

    def test_failed_jobs_end_the_workflow_with_their_logs_named(self):
        # Point 1's program cannot start (exit 127, as for a missing binary); point 2's job is
        # cancelled from within, so that its job script never reports back: only Slurm knows.
        wrapper = os.path.join(self.dir, "wftraits_wrapper")
        with open(wrapper, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n"
                    'case " $* " in\n'
                    '  *" --points 1 "*) echo "wftraits_wrapper: cannot start" >&2; exit 127;;\n'
                    '  *" --points 2 "*) scancel "$SLURM_JOB_ID"; sleep 300; exit 0;;\n'
                    "esac\n"
                    f'exec "{PROGRAM}" "$@"\n')
        os.chmod(wrapper, 0o755)
        self.settings["program"] = wrapper
        done = self.snakemake()
        said = done.stdout + done.stderr
        self.assertNotEqual(done.returncode, 0, said)

        jobs = self.slurm_jobs()
        by_point = {p: job_id for job_id, (rule, p) in jobs.items() if rule != "merge"}
        log_of = {p: os.path.join(self.dir, "logs", f"slurm_{rule}_{job_id}.log")
                  for job_id, (rule, p) in jobs.items()}
        self.assertEqual(sorted(by_point), self.POINTS, said)
        self.assertNotIn("merge", [r for r, _ in jobs.values()])
        tails = {}
        for name in os.listdir(os.path.join(self.dir, "logs")):
            match = re.fullmatch(r"point_p(-?\d+)_\w+\.csv\.log", name)
            if match:
                tails[int(match.group(1))] = name

        # The exit 127: Slurm's verdict, the Slurm log and the point's own log, which holds
        # the reason.
        failed = by_point[1]
        self.assertEqual(self.cluster.job(failed).get("JobState"), "FAILED")
        self.assertIn(f"Slurm job {failed}: FAILED", said)
        self.assertIn(log_of[1], said)
        self.assertIn(os.path.join("logs", tails[1]), said)
        with open(os.path.join(self.dir, "logs", tails[1]), encoding="utf-8") as f:
            self.assertIn("cannot start", f.read())

        # The cancelled job, which left no word of its own.
        cancelled = by_point[2]
        self.assertEqual(self.cluster.job(cancelled).get("JobState"), "CANCELLED")
        self.assertIn(f"Slurm job {cancelled}: CANCELLED", said)
        self.assertIn(log_of[2], said)
        self.assertIn(os.path.join("logs", tails[2]), said)

        # The other points ran on (keep-going) and kept their files.
        for point in (-1, 0, 3):
            self.assertEqual(self.cluster.job(by_point[point]).get("JobState"), "COMPLETED")
            self.assertEqual(len(glob.glob(os.path.join(
                self.dir, "steadystate", f"data_p{point}_*.csv"))), 1, point)
        self.assertEqual(glob.glob(os.path.join(self.dir, "steadystate", "data_p1_*")), [])
        self.assertEqual(glob.glob(os.path.join(self.dir, "steadystate", "data_p2_*")), [])


if __name__ == "__main__":
    unittest.main()
