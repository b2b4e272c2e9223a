interface ipv4 delete route prefix=198.51.100.10/32 interface=1
interface ipv4 delete route prefix=198.51.100.11/32 interface=1
interface ipv4 delete route prefix=198.51.100.20/32 interface=1
interface ipv4 delete route prefix=198.51.100.30/32 interface=1
interface ipv4 delete route prefix=198.51.100.31/32 interface=1
interface ipv4 delete route prefix=198.51.100.32/32 interface=1
advfirewall firewall delete rule name="KestromOverlay_ClusterBlock"