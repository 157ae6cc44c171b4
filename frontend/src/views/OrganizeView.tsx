export function OrganizeView(_props: any) {
  return <div class="card">Coming soon</div>;
}
