# Sourced by the bench scripts: figures from a hyperfine --export-json file.
# median FILE: the median of every command, in seconds, in order.
median() { python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(" ".join("%.3f" % x["median"] for x in r))' "$1"; }
# ratio FILE: the second command's median over the first's.
ratio() { python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("%.3f" % (r[1]["median"]/r[0]["median"]))' "$1"; }
