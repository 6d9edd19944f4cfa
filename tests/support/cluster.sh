#!/usr/bin/env bash
# shellcheck disable=SC2016 # the commands in single quotes are for the shells they are given to
# The machines of the render-farm tests, all on this one, in a folder of their own:
#
#   cluster.sh start DIR OWNER_PID   prints the environment of the farm, one NAME=VALUE a line
#   cluster.sh stop DIR              stops every daemon started in DIR
#
# start runs munged, slurmctld and slurmd (one node "zrnode" of 2 CPUs, no accounting) and sshd on
# 127.0.0.1 with a throwaway host key and user key. ssh/ and its ssh and scp use DIR's own config,
# where farm1 and farm2 are this machine, "refuses" a port nothing listens on, and, when we are
# root, "nomedia" a second sshd that sees an empty folder over DIR/hidden. The ports are free ones
# picked at random, so two farms do not meet. A watcher stops the farm when OWNER_PID ends, however
# it ends. Exit status 77: what the farm needs is not installed (the reason on standard error).
set -euo pipefail

die() {
    echo "farm: $*" >&2
    exit 1
}

stop() {
    local dir=$1 pidfile pid
    for pidfile in "$dir"/*.pid; do
        [ -f "$pidfile" ] || continue
        pid=$(cat "$pidfile" 2>/dev/null) || continue
        if [[ $pid =~ ^[0-9]+$ ]]; then kill -TERM "$pid" 2>/dev/null || true; fi
    done
    # slurmd's jobs and sshd's sessions end with their daemons; give them a moment, then insist.
    for _ in $(seq 50); do
        local alive=
        for pidfile in "$dir"/*.pid; do
            [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null && alive=yes
        done
        [ -n "$alive" ] || break
        sleep 0.2
    done
    for pidfile in "$dir"/*.pid; do
        [ -f "$pidfile" ] || continue
        kill -KILL "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
    done
}

# A port nothing listens on, from a range the system does not hand out on its own.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 12000))
        ss -Htln "sport = :$port" 2>/dev/null | grep -q . || { echo "$port"; return; }
    done
}

# wait_for WHAT COMMAND...: until the command succeeds, at most a minute on a busy machine.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 300); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    die "$what did not come up; see the logs in $dir"
}

start() {
    dir=$(realpath "$1")
    local owner=$2 missing=() p
    for p in munged slurmctld slurmd sbatch squeue scancel sinfo /usr/sbin/sshd ssh scp ssh-keygen ss; do
        command -v "$p" >/dev/null || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "farm: not installed: ${missing[*]} (Debian: slurm-wlm munge openssh-server; scripts/setup.sh)" >&2
        exit 77
    fi
    local user host
    user=$(id -un)
    host=$(hostname -s)
    mkdir -p "$dir"/{ctld,slurmd,ssh,hidden}
    chmod 700 "$dir"
    # The watcher comes first, so that nothing started below outlives the owner.
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" stop "$3"' watcher \
        "$owner" "$(realpath "$0")" "$dir" </dev/null >/dev/null 2>&1 &

    dd if=/dev/urandom of="$dir/munge.key" bs=1024 count=1 status=none
    chmod 400 "$dir/munge.key"
    munged --force --key-file="$dir/munge.key" --socket="$dir/munge.sock" --pid-file="$dir/munged.pid" \
        --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" </dev/null >/dev/null 2>>"$dir/start.log" ||
        die "munged did not start: $(tail -n 2 "$dir/munged.log" 2>/dev/null)"

    local ctld_port slurmd_port
    ctld_port=$(free_port)
    slurmd_port=$(free_port)
    cat >"$dir/slurm.conf" <<EOF
ClusterName=zrfarm
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$dir/munge.sock
StateSaveLocation=$dir/ctld
SlurmdSpoolDir=$dir/slurmd
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=zrnode NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=zr Nodes=zrnode Default=YES MaxTime=INFINITE State=UP
EOF
    export SLURM_CONF=$dir/slurm.conf
    slurmctld -i -f "$SLURM_CONF" </dev/null >/dev/null 2>>"$dir/start.log" ||
        die "slurmctld did not start: $(tail -n 3 "$dir/slurmctld.log" 2>/dev/null)"
    slurmd -N zrnode -f "$SLURM_CONF" </dev/null >/dev/null 2>>"$dir/start.log" ||
        die "slurmd did not start: $(tail -n 3 "$dir/slurmd.log" 2>/dev/null)"
    wait_for "the Slurm node" bash -c '[ "$(sinfo -h -n zrnode -o %t)" = idle ]'

    ssh-keygen -q -t ed25519 -N '' -C zrfarm-host -f "$dir/ssh/host_key"
    ssh-keygen -q -t ed25519 -N '' -C zrfarm-user -f "$dir/ssh/user_key"
    cp "$dir/ssh/user_key.pub" "$dir/ssh/authorized_keys"
    local ssh_port nomedia_port refused_port
    ssh_port=$(free_port)
    refused_port=$(free_port)
    write_sshd_config() {
        cat >"$dir/ssh/sshd_$1.conf" <<EOF
ListenAddress 127.0.0.1:$2
HostKey $dir/ssh/host_key
AuthorizedKeysFile $dir/ssh/authorized_keys
PidFile $dir/sshd_$1.pid
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
Subsystem sftp /usr/lib/openssh/sftp-server
EOF
    }
    [ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
    write_sshd_config main "$ssh_port"
    /usr/sbin/sshd -f "$dir/ssh/sshd_main.conf" -E "$dir/sshd_main.log" </dev/null >/dev/null ||
        die "sshd did not start"
    local known="[127.0.0.1]:$ssh_port"
    nomedia_port=
    if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
        nomedia_port=$(free_port)
        write_sshd_config nomedia "$nomedia_port"
        unshare -m --propagation private bash -c 'mount -t tmpfs zrfarm "$1" && exec /usr/sbin/sshd -f "$2" -E "$3"' \
            nomedia "$dir/hidden" "$dir/ssh/sshd_nomedia.conf" "$dir/sshd_nomedia.log" </dev/null >/dev/null ||
            die "the second sshd did not start"
        known="$known,[127.0.0.1]:$nomedia_port"
    fi
    echo "$known $(cut -d ' ' -f 1,2 "$dir/ssh/host_key.pub")" >"$dir/ssh/known_hosts"
    cat >"$dir/ssh/config" <<EOF
Host farm1 farm2
    Port $ssh_port
Host refuses
    Port $refused_port
Host nomedia
    Port ${nomedia_port:-$refused_port}
Host *
    HostName 127.0.0.1
    User $user
    IdentityFile $dir/ssh/user_key
    IdentitiesOnly yes
    UserKnownHostsFile $dir/ssh/known_hosts
    StrictHostKeyChecking yes
    BatchMode yes
    LogLevel ERROR
EOF
    mkdir -p "$dir/bin"
    for p in ssh scp; do
        printf '#!/bin/sh\nexec %s -F %s "$@"\n' "$(command -v $p)" "$dir/ssh/config" >"$dir/bin/$p"
        chmod +x "$dir/bin/$p"
    done
    wait_for "sshd" "$dir/bin/ssh" -n farm1 true

    echo "SLURM_CONF=$SLURM_CONF"
    echo "ZRFARM_PATH=$dir/bin"
    echo "ZRFARM_HIDDEN=$dir/hidden"
    echo "ZRFARM_NOMEDIA=${nomedia_port:+yes}"
}

case ${1:-} in
start) [ $# -eq 3 ] || die "usage: cluster.sh start DIR OWNER_PID"; start "$2" "$3" ;;
stop) [ $# -eq 2 ] || die "usage: cluster.sh stop DIR"; stop "$2" ;;
*) die "usage: cluster.sh start DIR OWNER_PID | cluster.sh stop DIR" ;;
esac
