interface ipv4 delete route prefix=198.51.100.40/32 interface=1
interface ipv4 add route prefix=198.51.100.10/32 interface=1 metric=1 store=persistent
interface ipv4 add route prefix=198.51.100.11/32 interface=1 metric=1 store=persistent
advfirewall firewall delete rule name="KestromOverlay_ClusterBlock"
advfirewall firewall add rule name="KestromOverlay_ClusterBlock" dir=out action=block remoteip=198.51.100.10,198.51.100.11,198.51.100.20,198.51.100.30,198.51.100.31,198.51.100.32 enable=yes profile=any